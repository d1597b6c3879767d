# Tests and benchmarks of the golden-model core, the grid simulator and the random generators.
ryn_add_gtest(velk-gm-core-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/support/literal_gm_core.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_gm_neuron_update.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_gm_core_router.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_gm_core_configuration.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_gm_core_images.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_gm_core_equivalence.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_packet_offsets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_spike_scheduler.cpp
  LIBS velk-chip-model)

ryn_add_gtest(velk-gm-sim-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/support/grid_builder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/support/literal_gm_core.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_gm_sim.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_random_ann.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_random_ann_step.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_compare_scenario_packets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/test_gm_sim_equivalence.cpp
  LIBS velk-chip-model)

ryn_add_benchmark(velk-gm-core-benchmark
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/benchmarks/bench_gm_core.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/support/literal_gm_core.cpp
  LIBS velk-chip-model)

ryn_add_benchmark(velk-gm-sim-benchmark
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/benchmarks/bench_gm_sim.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/support/grid_builder.cpp
  LIBS velk-chip-model)
