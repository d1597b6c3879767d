# Address records and port mapping, core mapping records, core positioning, the mapper with its
# result assembly, and the placement configuration file.
list(APPEND SNN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/address_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/line_output_offsets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/mapping_port.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/mapping_core.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/core_positioning.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/mapper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/mapper_result.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/placement_result.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/map_serializer.cpp
)
