# Golden-model simulator: the model of one core, the grid simulator, random networks and
# scenarios and their comparison.
list(APPEND VELK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/velk_gm_core/gm_neuron_update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/velk_gm_core/synapse_lists.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/velk_gm_core/gm_core_router.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/velk_gm_core/gm_core_configuration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/velk_gm_core/gm_core_images.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/velk_test/gm_sim.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/velk_test/random_ann.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/velk_test/random_ann_step.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/velk_test/compare_scenario_packets.cpp
)
