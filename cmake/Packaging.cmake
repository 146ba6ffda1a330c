# The Debian package (cmake --build build --target package, or scripts/package.sh, which also
# checks it): install rules for both programs and the desktop files, then CPack's DEB generator.
include(GNUInstallDirs)

set(TESSARO_APP_ID org.tessaro.Tessaro)
set(TESSARO_PACKAGE_NAME tessaro)
# No public home yet: reserved example addresses until there is one.
set(TESSARO_HOMEPAGE "https://tessaro.example.org" CACHE STRING "Project home page, for the package and AppStream")
set(TESSARO_MAINTAINER "Tessaro developers <packages@tessaro.example.org>" CACHE STRING "Debian package maintainer")

set(packaging_in ${CMAKE_CURRENT_SOURCE_DIR}/packaging/linux)
set(packaging_out ${CMAKE_CURRENT_BINARY_DIR}/packaging)

# The Debian changelog wants an RFC 2822 date; noon UTC keeps the weekday right in every zone.
execute_process(COMMAND date -u -R -d "${TESSARO_RELEASE_DATE} 12:00:00"
                OUTPUT_VARIABLE TESSARO_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

configure_file(${packaging_in}/${TESSARO_APP_ID}.metainfo.xml.in ${packaging_out}/${TESSARO_APP_ID}.metainfo.xml @ONLY)
configure_file(${packaging_in}/tessaro.1.in ${packaging_out}/tessaro.1 @ONLY)
configure_file(${packaging_in}/tessaro-preset.1.in ${packaging_out}/tessaro-preset.1 @ONLY)
configure_file(${packaging_in}/changelog.in ${packaging_out}/changelog @ONLY)
configure_file(${packaging_in}/copyright.in ${packaging_out}/copyright @ONLY)

# Manual pages and the changelog go in gzipped; CPack does not compress them. -n keeps the
# archives free of names and times, so the package is the same on every build.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(packaging_outputs)
foreach(name tessaro.1 tessaro-preset.1 changelog)
    add_custom_command(OUTPUT ${packaging_out}/${name}.gz
                       COMMAND ${GZIP_PROGRAM} -9nkf ${packaging_out}/${name}
                       DEPENDS ${packaging_out}/${name}
                       VERBATIM)
    list(APPEND packaging_outputs ${packaging_out}/${name}.gz)
endforeach()

# The hicolor PNGs are rendered from the SVG in the repository by our own code (JUCE's SVG
# support), so they cannot drift from it and need no extra build tool.
add_executable(render-icon tools/icon/render-icon.cpp)
target_link_libraries(render-icon PRIVATE tessaro_juce_gui)
target_compile_options(render-icon PRIVATE ${TESSARO_WARNINGS})
set(TESSARO_ICON_SVG ${packaging_in}/${TESSARO_APP_ID}.svg)
set(TESSARO_ICON_SIZES 48 128 256)
foreach(size IN LISTS TESSARO_ICON_SIZES)
    set(png ${packaging_out}/icons/${size}x${size}/${TESSARO_APP_ID}.png)
    add_custom_command(OUTPUT ${png}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_out}/icons/${size}x${size}
                       COMMAND render-icon ${TESSARO_ICON_SVG} ${size} ${png}
                       DEPENDS render-icon ${TESSARO_ICON_SVG}
                       VERBATIM)
    list(APPEND packaging_outputs ${png})
endforeach()
add_custom_target(tessaro_packaging_files ALL DEPENDS ${packaging_outputs})

#==============================================================================
# Install rules. Paths under share/ and lib/udev are fixed by the desktop and udev conventions.
# Full RELRO for what gets installed (lintian: hardening-no-bindnow); costs only a relink.
target_link_options(Tessaro PRIVATE -Wl,-z,relro -Wl,-z,now)
target_link_options(tessaro-preset PRIVATE -Wl,-z,relro -Wl,-z,now)
install(TARGETS Tessaro tessaro-preset RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The build keeps the target name Tessaro (scripts run build/Tessaro); installed commands are lower
# case. Renamed after install(TARGETS) so CPack's stripping still applies to it.
install(CODE "file(RENAME \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/Tessaro\"
                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tessaro\")")

install(FILES ${packaging_in}/${TESSARO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging_out}/${TESSARO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The .kdp type; shared-mime-info's trigger updates the database on install.
install(FILES ${packaging_in}/${TESSARO_APP_ID}.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${TESSARO_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size IN LISTS TESSARO_ICON_SIZES)
    install(FILES ${packaging_out}/icons/${size}x${size}/${TESSARO_APP_ID}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
# 70 sorts before the system's 73-seat-late.rules, which turns the uaccess tag into an ACL.
install(FILES ${packaging_in}/70-tessaro-kds.rules DESTINATION lib/udev/rules.d)
install(FILES ${packaging_out}/tessaro.1.gz ${packaging_out}/tessaro-preset.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging_out}/copyright ${packaging_out}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${TESSARO_PACKAGE_NAME})
# The guide's quick start works from these alone.
install(DIRECTORY docs/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${TESSARO_PACKAGE_NAME}/examples)

#==============================================================================
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TESSARO_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "The Tessaro developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TESSARO_MAINTAINER})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TESSARO_HOMEPAGE})
# Depends comes from dpkg-shlibdeps on the installed binaries, never from a hand-kept list.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${packaging_in}/postinst ${packaging_in}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Lines stay under 80 columns once CPack indents them (lintian checks).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"editor for KDSseries DSP power amplifiers
Tessaro edits everything a KDSseries two-channel DSP power amplifier
holds, over USB: amplifier mode, speaker load and, per channel, an
8-band parametric EQ, a crossover, a 2-band dynamic EQ, delay, polarity
and a peak limiter. Presets live in the amplifier's 20 slots and in .kdp
files.

The package also holds tessaro-preset, which reads, checks, sends and
reads back preset files on the command line, and a udev rule that lets
the logged-in user open the amplifier.")
include(CPack)
