# The programs are driven as processes; each test file is its own ctest entry so they run in
# parallel.

# The detector model reader under libFuzzer (-DRYN_FUZZ=ON), and its seed writer (scripts/fuzz.sh
# runs both).
ryn_add_fuzzer(fuzz-detector_model SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_detector_model.cpp
               LIBS ryn-detector-core)
ryn_add_fuzz_seeds(fuzz-detector_model
                   SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/detector_model_fuzz_seeds.cpp
                   LIBS ryn-detector-core)
if(RYN_FUZZ)
  foreach(target fuzz-detector_model fuzz-detector_model-seeds)
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/impl
                               ${CMAKE_SOURCE_DIR}/base-framework/tests/fuzz)
  endforeach()
endif()

if(NOT RYN_BUILD_TESTS)
  return()
endif()

# A plug-in that sends scripted output spikes, under the CPU plug-in's file name in a directory
# of its own, and copies of the hidden-layer and readout programs that look for plug-ins there.
set(RYN_SCRIPTED_PLUGIN_DIR "${CMAKE_BINARY_DIR}/tests/scripted-plugin")
add_library(ryn-scripted-test-backend MODULE ${CMAKE_CURRENT_LIST_DIR}/scripted_backend.cpp)
set_target_properties(ryn-scripted-test-backend PROPERTIES
  PREFIX "lib"
  OUTPUT_NAME ryn-cpu-single-threaded-backend
  LIBRARY_OUTPUT_DIRECTORY "${RYN_SCRIPTED_PLUGIN_DIR}"
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_compile_definitions(ryn-scripted-test-backend PRIVATE BOOST_DLL_USE_STD_FS)
target_link_libraries(ryn-scripted-test-backend PRIVATE ryn-core-plugin ryn-build-settings)
target_link_options(ryn-scripted-test-backend PRIVATE
  -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/plugin_exports.map)

set(scripted_programs "")
foreach(program vexa_hidden vexa_readout)
  add_executable(${program}_scripted ${CMAKE_CURRENT_SOURCE_DIR}/impl/${program}.cpp)
  target_link_libraries(${program}_scripted PRIVATE ryn-program-settings ryn-program-files)
  target_compile_definitions(${program}_scripted PRIVATE
    RYN_PLUGIN_DIRECTORY="${RYN_SCRIPTED_PLUGIN_DIR}")
  set_target_properties(${program}_scripted PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${RYN_SCRIPTED_PLUGIN_DIR}")
  add_dependencies(${program}_scripted ryn-scripted-test-backend)
endforeach()

# A library preloaded into the programs by the fault tests: it reports their rename, flock and
# fsync calls and holds them before one, so that a signal arrives at that exact point.
add_library(ryn-test-pause-shim MODULE ${CMAKE_CURRENT_LIST_DIR}/pause_shim.c)
set_target_properties(ryn-test-pause-shim PROPERTIES
  PREFIX "lib"
  LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests/pause-shim")
target_link_libraries(ryn-test-pause-shim PRIVATE ${CMAKE_DL_LIBS})

foreach(unit zorbi_infer vexa_worker vexa_hidden vexa_readout run_sample_pipeline faults)
  ryn_add_pytest(programs-${unit} DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/test_${unit}.py)
  # GCC 12's leak checker misreads the dynamic TLS block of a loaded plug-in (its logger's thread
  # id) and its tracer crashes at exit; leaks are still checked, only that block is not scanned.
  if(RYN_SANITIZE MATCHES "address")
    set_property(TEST programs-${unit} APPEND PROPERTY
      ENVIRONMENT "ASAN_OPTIONS=intercept_tls_get_addr=0")
  endif()
endforeach()

ryn_add_gtest(test-programs-huge_page_heap
              SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_huge_page_heap.cpp LIBS ryn-detector-core)
target_include_directories(test-programs-huge_page_heap PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/impl)

ryn_add_gtest(test-programs-result_files SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_result_files.cpp
              LIBS ryn-program-files)
target_include_directories(test-programs-result_files PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/impl)
