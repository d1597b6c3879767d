# Messaging half of the core library: message types and their text forms, subscriptions,
# endpoints, the in-process and ZeroMQ buses, the FlatBuffers envelope, the backend base.
# Included by CMakeLists.txt before the two library flavours are created.

find_package(FlatBuffers 2.0.8 REQUIRED CONFIG)
# Other folders link the core library, so the imported targets must be visible there too.
set_target_properties(flatbuffers::flatc flatbuffers::flatbuffers_shared
  PROPERTIES IMPORTED_GLOBAL TRUE)

# cppzmq is header-only (zmq.hpp, in the system include directory); libzmq itself is found as
# a plain shared library.
find_path(RYN_CPPZMQ_INCLUDE_DIR zmq.hpp REQUIRED)
mark_as_advanced(RYN_CPPZMQ_INCLUDE_DIR)
find_library(RYN_ZMQ_LIBRARY NAMES libzmq.so zmq REQUIRED)

# The envelope schema: five units, each compiled into its own generated header.
set(RYN_MESSAGING_SCHEMA_DIR ${CMAKE_CURRENT_SOURCE_DIR}/impl/messaging/schema)
set(RYN_MESSAGING_SCHEMA_UNITS
  synapse_traits message_header spike_message synaptic_impact_message message_envelope)
set(RYN_MESSAGING_GENERATED_DIR
  ${CMAKE_CURRENT_BINARY_DIR}/ryn-core_messaging/ryn_gen_headers)
set(RYN_MESSAGING_SCHEMAS "")
set(RYN_MESSAGING_GENERATED_HEADERS "")
foreach(unit IN LISTS RYN_MESSAGING_SCHEMA_UNITS)
  list(APPEND RYN_MESSAGING_SCHEMAS ${RYN_MESSAGING_SCHEMA_DIR}/${unit}.fbs)
  list(APPEND RYN_MESSAGING_GENERATED_HEADERS ${RYN_MESSAGING_GENERATED_DIR}/${unit}_generated.h)
endforeach()
add_custom_command(
  OUTPUT ${RYN_MESSAGING_GENERATED_HEADERS}
  COMMAND flatbuffers::flatc --cpp -o ${RYN_MESSAGING_GENERATED_DIR}
          -I ${RYN_MESSAGING_SCHEMA_DIR} ${RYN_MESSAGING_SCHEMAS}
  DEPENDS ${RYN_MESSAGING_SCHEMAS} flatbuffers::flatc
  COMMENT "Generating the message envelope headers"
  VERBATIM)
add_custom_target(ryn-core-messaging-schema DEPENDS ${RYN_MESSAGING_GENERATED_HEADERS})

list(APPEND RYN_CORE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/impl/message_header.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/impl/messaging/spike_message.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/impl/messaging/synaptic_impact_message.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/impl/messaging/message_envelope.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/impl/message_endpoint.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/impl/message_bus.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/impl/message_bus_cpu_impl/message_bus_cpu_impl.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/impl/message_bus_cpu_impl/message_endpoint_cpu_impl.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/impl/message_bus_zmq_impl/endpoint_socket_pool.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/impl/message_bus_zmq_impl/message_bus_zmq_impl.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/impl/message_bus_zmq_impl/message_endpoint_zmq_impl.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/impl/backend.cpp)
list(APPEND RYN_CORE_GENERATED_INCLUDE_DIRS ${RYN_MESSAGING_GENERATED_DIR})
list(APPEND RYN_CORE_DEPENDS ryn-core-messaging-schema)
# The shared FlatBuffers library: the static one is not position-independent.
list(APPEND RYN_CORE_LINK_LIBRARIES flatbuffers::flatbuffers_shared ${RYN_ZMQ_LIBRARY})
