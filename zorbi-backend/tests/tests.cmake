ryn_add_gtest(ryn-zorbi-backend-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_devices.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_network_loading.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_network_conversion.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_init_and_step.cpp
  LIBS ryn-zorbi-backend-static ryn-core-test-support)

# Opens the built plug-in by path, as a host does.
ryn_add_gtest(ryn-zorbi-plugin-entry-tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_plugin_entry.cpp
  LIBS ryn-core-plugin ${CMAKE_DL_LIBS})
if(TARGET ryn-zorbi-plugin-entry-tests)
  add_dependencies(ryn-zorbi-plugin-entry-tests ryn-zorbi-backend hw_dependable_unit_object)
  target_compile_definitions(ryn-zorbi-plugin-entry-tests PRIVATE
    RYN_ZORBI_PLUGIN_PATH="$<TARGET_FILE:ryn-zorbi-backend>"
    RYN_HW_DEPENDABLE_UNIT_PATH="${RYN_BINARY_DIR}/hw_dependable_unit.o")
endif()

# Runs networks step by step on the plug-in opened by path, and the backend conformance case
# through the model executor.
ryn_add_gtest(ryn-zorbi-step-tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_step_exchange.cpp
  LIBS ryn-backend-conformance ${CMAKE_DL_LIBS})
if(TARGET ryn-zorbi-step-tests)
  add_dependencies(ryn-zorbi-step-tests ryn-zorbi-backend)
  target_compile_definitions(ryn-zorbi-step-tests PRIVATE
    RYN_ZORBI_PLUGIN_PATH="$<TARGET_FILE:ryn-zorbi-backend>")
endif()

ryn_add_benchmark(bench-zorbi-step SOURCES ${CMAKE_CURRENT_LIST_DIR}/../benchmarks/bench_zorbi_step.cpp
                  LIBS ryn-zorbi-backend-static)

# The plug-in against the CPU plug-in, both opened by path: the cases in which they once
# differed, and seeded random networks.
ryn_add_gtest(ryn-zorbi-cpu-agreement-tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_agreement_with_cpu_plugin.cpp
  LIBS ryn-backend-conformance)
if(TARGET ryn-zorbi-cpu-agreement-tests)
  add_dependencies(ryn-zorbi-cpu-agreement-tests ryn-zorbi-backend ryn-cpu-single-threaded-backend)
  target_compile_definitions(ryn-zorbi-cpu-agreement-tests PRIVATE
    RYN_ZORBI_PLUGIN_PATH="$<TARGET_FILE:ryn-zorbi-backend>"
    RYN_CPU_BACKEND_PATH="$<TARGET_FILE:ryn-cpu-single-threaded-backend>")
endif()
