# Placement graph, vertex parameters and placer errors, weight knapsack, graph walk, crossbar
# and crossbar placer.
list(APPEND SNN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/zorbi_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/snn_placer_utils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/packet_hash.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/port_helpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/zorbi_graph.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/synapses.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/cross_bar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/graph_placer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/cross_bar_placer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/column_search.cpp
)
