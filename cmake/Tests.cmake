# One GoogleTest binary for everything, run through CTest.
include(GoogleTest)

file(GLOB TESSARO_TEST_SOURCES CONFIGURE_DEPENDS tests/*.cpp)

if(WIN32)
    # Under Wine the binaries see the build machine's root as drive Z:.
    set(test_data "Z:${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
    set(preset_tool "Z:$<TARGET_FILE:tessaro-preset>")
else()
    set(test_data "${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
    set(preset_tool "$<TARGET_FILE:tessaro-preset>")
endif()

# Every test that needs no GUI: on Windows the core test binary, on Linux a quick one beside the whole.
set(TESSARO_CORE_TEST_SOURCES ${TESSARO_TEST_SOURCES})
list(FILTER TESSARO_CORE_TEST_SOURCES INCLUDE REGEX
     "/(AmplifierAdmin|Rack|BandEdits|Capture|ChannelSettings|EditSession|EqCurve|EqImport|Fit|Link|LoudspeakerBand|Measure|NumberText|OutputFile|PresetCommand|PresetText|RemoteEdge|RemoteRace|ReportCommand|ResponseCommand|ResponseFromTree|ResponseMath|Session|SimulatorState|Transport|Tree|WebRemote|Wire)Tests\.cpp$")

if(NOT TESSARO_CORE_ONLY)
    add_executable(tessaro_tests ${TESSARO_TEST_SOURCES})
    if(WIN32)
        # Under Wine the core tests and the editor itself (tests/windows) are what runs; the GUI test
        # binary costs minutes of the CI budget to build and is built by hand (build-windows.sh --gui-tests).
        set_target_properties(tessaro_tests PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
    target_link_libraries(tessaro_tests PRIVATE tessaro_ui tessaro_commands GTest::gtest)
    target_compile_definitions(tessaro_tests PRIVATE TESSARO_TEST_DATA="${test_data}" TESSARO_PRESET_TOOL="${preset_tool}")
    target_compile_options(tessaro_tests PRIVATE ${TESSARO_WARNINGS})
    tessaro_precompile(tessaro_tests <juce_gui_basics/juce_gui_basics.h> <gtest/gtest.h>)
    add_dependencies(tessaro_tests tessaro-preset)
endif()

# Asio comes before the system headers JUCE includes: this unit goes without the precompiled header.
set_source_files_properties(tests/WebRemoteTests.cpp PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
if(WIN32)
    # Asio and Beast in one unit pass MinGW's default limit of sections per object file.
    set_source_files_properties(tests/WebRemoteTests.cpp PROPERTIES COMPILE_OPTIONS -Wa,-mbig-obj)
    # Every test that needs no GUI, on the core library alone; scripts/test-windows.sh runs it
    # under Wine. The shell and Python end-to-end tests and the fake-hidapi build stay Linux-side.
    # Under Wine several simulated amplifiers on one port do not answer a connect (a single one does);
    # the rack's tests run on Linux until that is understood.
    list(FILTER TESSARO_CORE_TEST_SOURCES EXCLUDE REGEX "/RackTests\\.cpp$")
    add_executable(tessaro_core_tests ${TESSARO_CORE_TEST_SOURCES} tests/core/CoreTestMain.cpp)
    target_include_directories(tessaro_core_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_link_libraries(tessaro_core_tests PRIVATE tessaro_commands GTest::gtest)
    target_compile_definitions(tessaro_core_tests PRIVATE TESSARO_TEST_DATA="${test_data}" TESSARO_PRESET_TOOL="${preset_tool}")
    target_compile_options(tessaro_core_tests PRIVATE ${TESSARO_WARNINGS})
    tessaro_precompile(tessaro_core_tests <juce_core/juce_core.h> <gtest/gtest.h>)
    add_dependencies(tessaro_core_tests tessaro-preset)
    return()
endif()

gtest_discover_tests(tessaro_tests DISCOVERY_TIMEOUT 60)

add_test(NAME app_smoke COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/app_smoke.sh $<TARGET_FILE:Tessaro>)
set_tests_properties(app_smoke PROPERTIES TIMEOUT 60)

add_test(NAME app_connect COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/app_connect.sh $<TARGET_FILE:Tessaro>)
set_tests_properties(app_connect PROPERTIES TIMEOUT 90)

add_test(NAME app_open COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/app_open.sh $<TARGET_FILE:Tessaro>)
set_tests_properties(app_open PROPERTIES TIMEOUT 90)

add_test(NAME app_truth COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/app_truth.sh $<TARGET_FILE:Tessaro>)
set_tests_properties(app_truth PROPERTIES TIMEOUT 90)

add_test(NAME app_measure COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/app_measure.sh $<TARGET_FILE:Tessaro>)
set_tests_properties(app_measure PROPERTIES TIMEOUT 60)

# A two-way tuned in the real window from the example files: measured, matched, aligned, fitted, measured
# again together, saved as another name; the files checked against the amplifier and the report.
add_test(NAME app_two_way COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/app_two_way.sh $<TARGET_FILE:Tessaro>
         $<TARGET_FILE:tessaro-preset> ${CMAKE_CURRENT_SOURCE_DIR}/docs/examples)
set_tests_properties(app_two_way PROPERTIES TIMEOUT 120)

# The rack window on eight simulated amplifiers: a group's step and a scene clicked, the state files read.
add_test(NAME app_rack COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/app_rack.sh $<TARGET_FILE:Tessaro> $<TARGET_FILE:tessaro-preset>)
set_tests_properties(app_rack PROPERTIES TIMEOUT 60)

# The manual pages against --help (both programs, every tessaro-preset command); needs no display.
add_test(NAME man_pages COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/man_pages.sh $<TARGET_FILE:Tessaro>
         $<TARGET_FILE:tessaro-preset> ${CMAKE_CURRENT_SOURCE_DIR})
set_tests_properties(man_pages PROPERTIES TIMEOUT 30)

# The real hidapi layer once more, linked against a fake hidapi instead of the library.
pkg_get_variable(HIDAPI_INCLUDEDIR hidapi-hidraw includedir)
add_executable(tessaro_hidapi_tests
    link/HidapiPort.cpp
    tests/hidapi/FakeHidapi.cpp
    tests/hidapi/HidapiPortTests.cpp)
target_include_directories(tessaro_hidapi_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${HIDAPI_INCLUDEDIR})
target_link_libraries(tessaro_hidapi_tests PRIVATE GTest::gtest_main)
target_compile_options(tessaro_hidapi_tests PRIVATE ${TESSARO_WARNINGS})
gtest_discover_tests(tessaro_hidapi_tests DISCOVERY_TIMEOUT 60)

# A real OSC client (liblo) against the headless remote.
add_test(NAME remote_osc COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/remote_osc.py $<TARGET_FILE:tessaro-preset>)
set_tests_properties(remote_osc PROPERTIES TIMEOUT 90 SKIP_RETURN_CODE 77)

# Headless Chromium (Selenium) on the browser remote of the headless remote.
add_test(NAME web_remote COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/web_remote.py $<TARGET_FILE:tessaro-preset>)
set_tests_properties(web_remote PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
# The measuring loop from a phone: the window's browser remote, Chromium at 390x844 with touch.
add_test(NAME web_measure COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/web_measure.py $<TARGET_FILE:Tessaro>)
set_tests_properties(web_measure PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77)

# The rack's page on a phone (Chromium), the rack window under Xvfb with eight simulated amplifiers.
add_test(NAME web_rack COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/web_rack.py $<TARGET_FILE:Tessaro> $<TARGET_FILE:tessaro-preset>)
set_tests_properties(web_rack PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)

# Every writer on a real full file system (a tmpfs in a mount namespace of the test's own).
add_test(NAME full_disk COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/full_disk.sh $<TARGET_FILE:tessaro-preset>)
set_tests_properties(full_disk PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77)

# The documented screenshots are no older than what they show (scripts/update-screenshots makes them).
add_test(NAME screenshots_current COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/screenshots_current.sh ${CMAKE_CURRENT_SOURCE_DIR})
set_tests_properties(screenshots_current PROPERTIES TIMEOUT 30)

# The guide's quick start as written, from the example files alone.
add_test(NAME quick_start COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/quick_start.sh $<TARGET_FILE:tessaro-preset> ${CMAKE_CURRENT_SOURCE_DIR})
set_tests_properties(quick_start PROPERTIES TIMEOUT 60)

# Ctrl+C during a sweep: stopped as Stop does, nothing written.
add_test(NAME measure_interrupt COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/measure_interrupt.sh $<TARGET_FILE:tessaro-preset>)
set_tests_properties(measure_interrupt PROPERTIES TIMEOUT 30)

# The real audio path: JACK's dummy backend, a room client with a known response, tessaro-preset measure.
add_test(NAME capture_jack COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/capture_jack.sh $<TARGET_FILE:tessaro-preset> $<TARGET_FILE:tessaro_tests>)
set_tests_properties(capture_jack PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77)

# The link's threaded tests once more, on the core library alone: what ThreadSanitizer runs, without
# compiling the GUI modules a second time.
set(TESSARO_LINK_TEST_SOURCES tests/TransportTests.cpp tests/SessionTests.cpp tests/LinkTests.cpp
    tests/WireTests.cpp tests/SimulatorStateTests.cpp tests/core/CoreTestMain.cpp)
# A test program on the core library alone (no GUI module), with the tool's commands and test data.
function(tessaro_core_test_program name)
    add_executable(${name} ${ARGN})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE tessaro_commands GTest::gtest)
    target_compile_definitions(${name} PRIVATE
        TESSARO_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
        TESSARO_PRESET_TOOL="$<TARGET_FILE:tessaro-preset>")
    target_compile_options(${name} PRIVATE ${TESSARO_WARNINGS})
    tessaro_precompile(${name} <juce_core/juce_core.h> <gtest/gtest.h>)
    add_dependencies(${name} tessaro-preset)
endfunction()

tessaro_core_test_program(tessaro_link_tests ${TESSARO_LINK_TEST_SOURCES})

# The core's tests on the core library alone: seconds to build while working on the core, not in CTest
# (tessaro_tests holds them all).
tessaro_core_test_program(tessaro_core_linux_tests ${TESSARO_CORE_TEST_SOURCES} tests/core/CoreTestMain.cpp)
set_target_properties(tessaro_core_linux_tests PROPERTIES EXCLUDE_FROM_ALL TRUE)

add_test(NAME app_undo COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/app_undo.sh $<TARGET_FILE:Tessaro>)
set_tests_properties(app_undo PROPERTIES TIMEOUT 90)

add_test(NAME app_keys COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/app_keys.sh $<TARGET_FILE:Tessaro>)
set_tests_properties(app_keys PROPERTIES TIMEOUT 180)

# The browser remote's tests on the core library alone, for quick runs (not built by default).
add_executable(tessaro_web_tests EXCLUDE_FROM_ALL tests/WebRemoteTests.cpp tests/core/CoreTestMain.cpp)
target_include_directories(tessaro_web_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
target_link_libraries(tessaro_web_tests PRIVATE tessaro_core GTest::gtest)
target_compile_options(tessaro_web_tests PRIVATE ${TESSARO_WARNINGS})
