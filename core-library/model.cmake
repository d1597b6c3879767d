# Identifiers, tags, neuron and synapse records, populations and projections.
list(APPEND RYN_CORE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/impl/population.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/impl/projection.cpp)
