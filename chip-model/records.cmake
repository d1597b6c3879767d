# Records of the chip: errors and byte printers, packets and targets, configuration records,
# the grid structure with its image, packet tables and the board description.
list(APPEND VELK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/quorl_data_printer/error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/quorl_data_printer/data_printer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/velk_core_conts/targets_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/velk_core_conts/packets_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/velk_core_conts/core_configuration_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/velk_tovbrd_serv/core_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/velk_tovbrd_serv/core_matrix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/velk_tovbrd_serv/port.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/velk_tovbrd_serv/structure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/velk_tovbrd_serv/packet_array.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/velk_tovbrd_serv/velk_ptree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/velk_tovbrd_serv/description.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/velk_tovbrd_serv/flat_velk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/velk_tovbrd_serv/structure_init.cpp
)
