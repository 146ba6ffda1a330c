# The Windows installer (cmake --build build-windows/tessaro --target windows_installer): NSIS
# packs Tessaro.exe and tessaro-preset.exe with a Start-menu entry, the .kdp association and an
# uninstaller into Tessaro-Setup-<version>.exe.
if(TESSARO_CORE_ONLY)
    return()
endif()

find_program(MAKENSIS makensis)
set(installer ${CMAKE_CURRENT_BINARY_DIR}/Tessaro-Setup-${PROJECT_VERSION}.exe)
set(installer_script ${CMAKE_CURRENT_BINARY_DIR}/packaging/Tessaro.nsi)
configure_file(packaging/windows/Tessaro.nsi.in ${installer_script} @ONLY)

if(MAKENSIS)
    add_custom_command(OUTPUT ${installer}
                       COMMAND ${MAKENSIS} -V2 -NOCD
                               -DTESSARO_EXE=$<TARGET_FILE:Tessaro>
                               -DTESSARO_PRESET_EXE=$<TARGET_FILE:tessaro-preset>
                               -DTESSARO_OUTPUT=${installer}
                               ${installer_script}
                       DEPENDS Tessaro tessaro-preset ${installer_script}
                               ${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows/Tessaro.ico
                               ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       VERBATIM)
    add_custom_target(windows_installer DEPENDS ${installer})
else()
    add_custom_target(windows_installer
                      COMMAND ${CMAKE_COMMAND} -E echo "makensis is missing: scripts/install-deps.sh --windows installs it"
                      COMMAND ${CMAKE_COMMAND} -E false)
endif()
