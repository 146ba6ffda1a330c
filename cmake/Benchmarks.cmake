# Benchmarks are their own target so the test run stays fast.
if(benchmark_FOUND)
    add_executable(tessaro_bench bench/NumberTextBench.cpp bench/PresetTextBench.cpp bench/ReportBench.cpp bench/ABBench.cpp
                   bench/MeasureBench.cpp bench/CaptureBench.cpp)
    target_link_libraries(tessaro_bench PRIVATE tessaro_core benchmark::benchmark_main)
    target_compile_definitions(tessaro_bench PRIVATE TESSARO_BENCH_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
                                                     TESSARO_PRESET_TOOL="$<TARGET_FILE:tessaro-preset>")
    add_dependencies(tessaro_bench tessaro-preset)
endif()

add_executable(tessaro_link_bench bench/LinkBench.cpp)
target_link_libraries(tessaro_link_bench PRIVATE tessaro_core)

# Graph evaluation and paint cost; needs the UI library and a JUCE GUI initialiser (bench/GuiBenchMain).
if(benchmark_FOUND)
    add_executable(tessaro_graph_bench bench/GraphBench.cpp bench/FitDialogBench.cpp bench/GuiBenchMain.cpp)
    target_link_libraries(tessaro_graph_bench PRIVATE tessaro_ui benchmark::benchmark)
    target_compile_options(tessaro_graph_bench PRIVATE ${TESSARO_WARNINGS})
endif()

# A measurement through the simulated room, timed on the message thread (the UI library's Measuring).
if(benchmark_FOUND)
    add_executable(tessaro_measuring_bench bench/MeasuringBench.cpp bench/GuiBenchMain.cpp)
    target_link_libraries(tessaro_measuring_bench PRIVATE tessaro_ui benchmark::benchmark)
    target_compile_options(tessaro_measuring_bench PRIVATE ${TESSARO_WARNINGS})
endif()

add_executable(tessaro_remote_bench bench/RemoteBench.cpp)
if(benchmark_FOUND)
    add_executable(tessaro_web_bench bench/WebBench.cpp)
    target_link_libraries(tessaro_web_bench PRIVATE tessaro_core benchmark::benchmark)
endif()
target_link_libraries(tessaro_remote_bench PRIVATE tessaro_core)

# The soak driver (scripts/soak): the editor's main panel and link against rotating faults.
add_executable(tessaro_soak bench/soak.cpp)
target_link_libraries(tessaro_soak PRIVATE tessaro_ui)
target_compile_options(tessaro_soak PRIVATE ${TESSARO_WARNINGS})

# The rack's group moves and scene recalls on simulated amplifiers (TESSARO_SIM_COUNT, default 8).
add_executable(tessaro_rack_bench bench/RackBench.cpp)
target_link_libraries(tessaro_rack_bench PRIVATE tessaro_core)
