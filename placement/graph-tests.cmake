# Tests and benchmarks of the placement graph, knapsack, graph walk, crossbar and crossbar placer.
ryn_add_gtest(test_zorbi_graph SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_zorbi_graph.cpp
              LIBS snn-placement)
ryn_add_gtest(test_knapsack SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_knapsack.cpp
              LIBS snn-placement)
ryn_add_gtest(test_cross_bar SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_cross_bar.cpp
              LIBS snn-placement)
ryn_add_gtest(test_graph_placer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_graph_placer.cpp
              LIBS snn-placement)
ryn_add_gtest(test_cross_bar_placer
              SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_cross_bar_placer.cpp
              LIBS snn-placement)
ryn_add_benchmark(bench_graph_walk SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/benchmarks/bench_graph_walk.cpp
                  LIBS snn-placement)
ryn_add_benchmark(bench_cross_bar_placer
                  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/benchmarks/bench_cross_bar_placer.cpp
                  LIBS snn-placement)
ryn_add_gtest(test_snn_placer_utils
              SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_snn_placer_utils.cpp
              LIBS snn-placement)
