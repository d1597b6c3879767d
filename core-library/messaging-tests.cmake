# Tests and benchmarks of the messaging half of the core library; included after the libraries.

# Python code for the envelope schema, so that a test can check envelopes against an
# independent FlatBuffers reader and writer.
set(RYN_ENVELOPE_PYTHON_DIR ${CMAKE_CURRENT_BINARY_DIR}/envelope_python)
add_custom_command(
  OUTPUT ${RYN_ENVELOPE_PYTHON_DIR}/generated.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${RYN_ENVELOPE_PYTHON_DIR}/ryn
  COMMAND flatbuffers::flatc --python -o ${RYN_ENVELOPE_PYTHON_DIR}
          -I ${RYN_MESSAGING_SCHEMA_DIR} ${RYN_MESSAGING_SCHEMAS}
  COMMAND ${CMAKE_COMMAND} -E touch ${RYN_ENVELOPE_PYTHON_DIR}/generated.stamp
  DEPENDS ${RYN_MESSAGING_SCHEMAS} flatbuffers::flatc
  COMMENT "Generating the envelope's Python reader"
  VERBATIM)
add_custom_target(ryn-core-envelope-python DEPENDS ${RYN_ENVELOPE_PYTHON_DIR}/generated.stamp)

ryn_add_gtest(test_ryn_core_messaging
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_message_header.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_spike_message.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_synaptic_impact_message.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_subscription.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_message_endpoint.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_message_bus.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_message_envelope.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_message_bus_zmq.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_backend.cpp
  LIBS ryn-core)
if(TARGET test_ryn_core_messaging)
  add_dependencies(test_ryn_core_messaging ryn-core-envelope-python)
  target_compile_definitions(test_ryn_core_messaging PRIVATE
    RYN_ENVELOPE_PEER="${CMAKE_CURRENT_SOURCE_DIR}/tests/envelope_peer.py"
    RYN_ENVELOPE_PYTHON_DIR="${RYN_ENVELOPE_PYTHON_DIR}")
endif()

ryn_add_gtest(test_ryn_core_messaging_plugin
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_plugin_flavour.cpp
  LIBS ryn-core-plugin ryn-core-test-support)

# Figures come from the plug-in flavour, which compiles out trace and debug lines.
ryn_add_benchmark(bench_ryn_core_messaging
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/benchmarks/messaging_benchmark_main.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/benchmarks/benchmark_message_bus.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/benchmarks/benchmark_message_envelope.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/benchmarks/benchmark_backend.cpp
  LIBS ryn-core-plugin ryn-core-test-support)

# libFuzzer harness of the envelope reader and its seed writer (-DRYN_FUZZ=ON, clang only).
ryn_add_fuzzer(fuzz-envelope
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/fuzz_envelope.cpp
  LIBS ryn-core)
ryn_add_fuzz_seeds(fuzz-envelope
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/fuzz_envelope_seeds.cpp
  LIBS ryn-core)
