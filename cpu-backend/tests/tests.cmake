# Tests of the CPU plug-in: its neuron rule and synapse table directly, the plug-in itself loaded
# by path, including the shared backend conformance case.

ryn_add_gtest(test-cpu-backend-zorbi_lif_rule
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_zorbi_lif_rule.cpp
  LIBS ryn-backend-conformance)
ryn_add_gtest(test-cpu-backend-synapse_table
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_synapse_table.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/impl/synapse_table.cpp
  LIBS)
ryn_add_gtest(test-cpu-backend
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_cpu_backend.cpp
  LIBS ryn-backend-conformance)
foreach(test test-cpu-backend-zorbi_lif_rule test-cpu-backend-synapse_table)
  if(TARGET ${test})
    target_include_directories(${test} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/impl)
  endif()
endforeach()
if(TARGET test-cpu-backend)
  target_compile_definitions(test-cpu-backend PRIVATE
    RYN_CPU_BACKEND_PATH="$<TARGET_FILE:ryn-cpu-single-threaded-backend>")
  add_dependencies(test-cpu-backend ryn-cpu-single-threaded-backend)
endif()
