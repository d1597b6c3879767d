# Tests and benchmark of the chip's records, grid structure, packet tables and board description.
ryn_add_gtest(velk-records-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_error.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_data_printer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_bit_field.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_targets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_packets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_core_configuration.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_port.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_core_matrix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_structure.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_packet_array.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_description.cpp
  LIBS velk-chip-model)

ryn_add_benchmark(velk-records-benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/benchmarks/bench_packet_table.cpp
  LIBS velk-chip-model)

# libFuzzer harnesses of the grid image (with the port geometry) and the board description
# file, and their seed writers (-DRYN_FUZZ=ON, clang only).
ryn_add_fuzzer(fuzz-structure-image
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/fuzz/fuzz_structure_image.cpp
  LIBS velk-chip-model)
ryn_add_fuzz_seeds(fuzz-structure-image
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/fuzz/fuzz_structure_image_seeds.cpp
  LIBS velk-chip-model)
ryn_add_fuzzer(fuzz-description
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/fuzz/fuzz_description.cpp
  LIBS velk-chip-model)
ryn_add_fuzz_seeds(fuzz-description
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/fuzz/fuzz_description_seeds.cpp
  LIBS velk-chip-model)
