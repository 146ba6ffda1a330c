# One GoogleTest binary for everything, run through CTest.
include(GoogleTest)

add_executable(tessaro_tests
    tests/TestMain.cpp
    tests/NumberTextTests.cpp
    tests/TreeTests.cpp
    tests/PresetTextTests.cpp
    tests/PresetFileTests.cpp
    tests/PresetCommandTests.cpp
    tests/TransportTests.cpp
    tests/SessionTests.cpp
    tests/LinkTests.cpp
    tests/ResponseMathTests.cpp
    tests/ResponseFromTreeTests.cpp
    tools/PresetCommands.cpp)
target_link_libraries(tessaro_tests PRIVATE tessaro_ui GTest::gtest)
target_compile_definitions(tessaro_tests PRIVATE
    TESSARO_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    TESSARO_PRESET_TOOL="$<TARGET_FILE:tessaro-preset>")
target_compile_options(tessaro_tests PRIVATE ${TESSARO_WARNINGS})
add_dependencies(tessaro_tests tessaro-preset)
gtest_discover_tests(tessaro_tests DISCOVERY_TIMEOUT 60)

add_test(NAME app_smoke COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/app_smoke.sh $<TARGET_FILE:Tessaro>)
set_tests_properties(app_smoke PROPERTIES TIMEOUT 60)
