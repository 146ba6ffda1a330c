# Benchmarks are their own target so the test run stays fast.
if(benchmark_FOUND)
    add_executable(tessaro_bench bench/NumberTextBench.cpp bench/PresetTextBench.cpp)
    target_link_libraries(tessaro_bench PRIVATE tessaro_core benchmark::benchmark_main)
endif()

add_executable(tessaro_link_bench bench/LinkBench.cpp)
target_link_libraries(tessaro_link_bench PRIVATE tessaro_core)
