# Tests of the base framework. The loader and executor tests run real plug-ins by path: the CPU
# plug-in of this repository, and the Zorbi plug-in when it is built.

# The shared backend conformance case and the literal reference simulator, for every plug-in's
# tests.
add_library(ryn-backend-conformance INTERFACE)
target_include_directories(ryn-backend-conformance INTERFACE
  ${CMAKE_CURRENT_SOURCE_DIR}/testing/include)
target_link_libraries(ryn-backend-conformance INTERFACE ryn-base-framework-core)

foreach(unit network model input_channel output_channel)
  ryn_add_gtest(test-base-framework-${unit} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_${unit}.cpp
                LIBS ryn-base-framework-core)
endforeach()

foreach(unit backend_loader model_loader model_executor)
  ryn_add_gtest(test-base-framework-${unit} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_${unit}.cpp
                LIBS ryn-backend-conformance)
  if(TARGET test-base-framework-${unit})
    target_compile_definitions(test-base-framework-${unit} PRIVATE
      RYN_CPU_BACKEND_PATH="$<TARGET_FILE:ryn-cpu-single-threaded-backend>")
    add_dependencies(test-base-framework-${unit} ryn-cpu-single-threaded-backend)
  endif()
endforeach()
if(TARGET test-base-framework-backend_loader)
  target_compile_definitions(test-base-framework-backend_loader PRIVATE
    RYN_NON_PLUGIN_LIBRARY_PATH="$<TARGET_FILE:ryn-base-framework-core>")
  # Not a build dependency, so that this test builds whatever state the Zorbi plug-in is in; a
  # full build makes the plug-in, and the test skips while it is missing.
  if(TARGET ryn-zorbi-backend)
    target_compile_definitions(test-base-framework-backend_loader PRIVATE
      RYN_ZORBI_BACKEND_PATH="$<TARGET_FILE:ryn-zorbi-backend>")
  endif()
endif()

# Network files: the C++ round trip, and the written files opened with h5py.
ryn_add_gtest(test-base-framework-sonata SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_sonata.cpp
              LIBS ryn-base-framework-core HDF5::HDF5)
if(RYN_BUILD_TESTS)
  target_include_directories(test-base-framework-sonata PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/impl/sonata)
  add_executable(sonata_sample_writer ${CMAKE_CURRENT_SOURCE_DIR}/tests/sonata_sample_writer.cpp)
  target_include_directories(sonata_sample_writer PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/impl/sonata)
  target_link_libraries(sonata_sample_writer PRIVATE ryn-base-framework-core ryn-build-settings)
  set_target_properties(sonata_sample_writer PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
endif()
ryn_add_pytest(test-base-framework-sonata-h5py DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests/python)

# The network file reader under libFuzzer (-DRYN_FUZZ=ON), and its seed writer, which packs
# networks saved by the network writer (scripts/fuzz.sh runs both).
ryn_add_fuzzer(fuzz-sonata SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/fuzz_sonata.cpp
               LIBS ryn-base-framework-core)
ryn_add_fuzz_seeds(fuzz-sonata SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/sonata_fuzz_seeds.cpp
                   LIBS ryn-base-framework-core)
if(TARGET fuzz-sonata-seeds)
  target_include_directories(fuzz-sonata-seeds PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests
                             ${CMAKE_CURRENT_SOURCE_DIR}/impl/sonata)
endif()
