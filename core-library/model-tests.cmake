# Tests and benchmark of identifiers, tags, populations, projections and the connection index.
foreach(unit uid tag core population projection projection_index)
  ryn_add_gtest(test-core-${unit} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_${unit}.cpp
                LIBS ryn-core)
endforeach()

# Figures in the plug-in flavour: no debug lines, no assertions.
ryn_add_benchmark(benchmark-core-projection
                  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/benchmarks/benchmark_projection.cpp
                  LIBS ryn-core-plugin)

# The programs' identifier generator, selected for this test alone; it links no core flavour, so
# no other definition of the identifier's constructor is around.
ryn_add_gtest(test-core-chacha20-stream
              SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_chacha20_stream.cpp
              LIBS Boost::headers fmt::fmt)
if(TARGET test-core-chacha20-stream)
  target_include_directories(test-core-chacha20-stream PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_compile_definitions(test-core-chacha20-stream PRIVATE RYN_UID_SEEDED_STREAM_GENERATOR)
endif()
