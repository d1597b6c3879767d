# Tests and benchmarks of the translation, the placer driver and the inference front; the
# random networks and their reference simulation serve the equivalence test and its benchmark.
add_library(snn-random-lif-network STATIC EXCLUDE_FROM_ALL
  ${CMAKE_CURRENT_LIST_DIR}/tests/support/random_lif_network.cpp)
target_include_directories(snn-random-lif-network PUBLIC ${CMAKE_CURRENT_LIST_DIR}/tests)
target_link_libraries(snn-random-lif-network PUBLIC snn-placement PRIVATE ryn-build-settings)

ryn_add_gtest(test_placement_equivalence
              SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_placement_equivalence.cpp
              LIBS snn-random-lif-network)
ryn_add_gtest(test_placer SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_placer.cpp
              LIBS snn-random-lif-network)
ryn_add_gtest(test_inference SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_inference.cpp
              LIBS snn-placement)
ryn_add_gtest(test_inference_gm SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_inference_gm.cpp
              LIBS snn-placement)
ryn_add_benchmark(bench_placer SOURCES ${CMAKE_CURRENT_LIST_DIR}/benchmarks/bench_placer.cpp
                  LIBS snn-random-lif-network)
# How often the placer refuses random networks that fit the grid: a plain program that prints a
# Markdown table (not a timing benchmark), kept beside the benchmarks and never run by ctest.
if(RYN_BUILD_BENCHMARKS)
  ryn_add_executable_in(bench_placement_reach benchmarks
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/benchmarks/placement_reach.cpp LIBS snn-random-lif-network)
endif()

# libFuzzer harness of the placement configuration file read by the inference front, and its
# seed writer (-DRYN_FUZZ=ON, clang only).
ryn_add_fuzzer(fuzz-map-serializer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/fuzz/fuzz_map_serializer.cpp
  LIBS snn-placement)
ryn_add_fuzz_seeds(fuzz-map-serializer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/fuzz/fuzz_map_serializer_seeds.cpp
  LIBS snn-placement)
if(TARGET fuzz-map-serializer-seeds)
  target_include_directories(fuzz-map-serializer-seeds PRIVATE
    ${PROJECT_SOURCE_DIR}/chip-model/tests/fuzz)
endif()
