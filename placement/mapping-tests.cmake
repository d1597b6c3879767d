# Tests of the address records and port mapping, core mapping records, core positioning, the
# mapper with its result assembly, and the placement configuration file.
ryn_add_gtest(snn-mapping-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_address_records.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_mapping_port.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_mapping_core.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_core_positioning.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_mapper.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_mapper_result.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_placement_result.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_map_serializer.cpp
  LIBS snn-placement)

ryn_add_benchmark(snn-mapping-benchmarks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/benchmarks/bench_mapper.cpp
  LIBS snn-placement)
