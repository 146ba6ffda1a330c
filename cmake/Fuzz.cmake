# libFuzzer targets (fuzz/): clang only. scripts/fuzz.sh configures them together with
# TESSARO_SANITIZE, so they run under AddressSanitizer and UndefinedBehaviorSanitizer.
option(TESSARO_FUZZ "Build the libFuzzer targets in fuzz/ (needs clang)" OFF)
if(NOT TESSARO_FUZZ)
    return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TESSARO_FUZZ needs clang: configure with CC=clang CXX=clang++")
endif()

# The core itself carries the fuzzer's coverage feedback in this build (the sanitizer build), so it is
# compiled once for the tests and the fuzzers; JUCE and the other libraries stay without it, so the
# fuzzer steers by our code.
target_compile_options(tessaro_core PRIVATE -fsanitize=fuzzer-no-link)

set(TESSARO_FUZZ_TARGETS fuzz_received_report fuzz_preset_text fuzz_number_text fuzz_group_readtext
    fuzz_measurement_text fuzz_eq_text fuzz_web_message)
foreach(target IN LISTS TESSARO_FUZZ_TARGETS)
    add_executable(${target} fuzz/${target}.cpp)
    target_link_libraries(${target} PRIVATE tessaro_core)
    target_compile_options(${target} PRIVATE ${TESSARO_WARNINGS} -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
endforeach()
add_custom_target(tessaro_fuzzers DEPENDS ${TESSARO_FUZZ_TARGETS})
