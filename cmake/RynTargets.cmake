# Shared build settings: one INTERFACE target for warnings and sanitizers, and helpers for
# tests and benchmarks so that every folder declares them the same way.

add_library(ryn-build-settings INTERFACE)
target_compile_options(ryn-build-settings INTERFACE -Wall -Wextra)
if(RYN_SANITIZE)
  target_compile_options(ryn-build-settings INTERFACE -fsanitize=${RYN_SANITIZE} -fno-omit-frame-pointer)
  target_link_options(ryn-build-settings INTERFACE -fsanitize=${RYN_SANITIZE})
  # Tests that cannot run beside a sanitizer's runtime skip themselves.
  target_compile_definitions(ryn-build-settings INTERFACE RYN_SANITIZED)
endif()
# What every test runs with: a sanitizer's report ends the process, so that it fails the test
# that made it. (Built with -fno-sanitize-recover instead, g++ 12 makes the Python modules crash
# when they free an instance.) Under ThreadSanitizer an allocation beyond memory fails as it does
# without it, signal handlers may do what Python's do, and libraries built without it are not
# judged.
set(RYN_TEST_ENVIRONMENT "")
if(RYN_SANITIZE MATCHES "undefined")
  list(APPEND RYN_TEST_ENVIRONMENT "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
endif()
if(RYN_SANITIZE MATCHES "thread")
  set(tsan_options "halt_on_error=1 report_signal_unsafe=0 allocator_may_return_null=1")
  string(APPEND tsan_options " suppressions=${CMAKE_SOURCE_DIR}/cmake/tsan-suppressions.txt")
  list(APPEND RYN_TEST_ENVIRONMENT "TSAN_OPTIONS=${tsan_options}")
endif()
if(RYN_FUZZ)
  # Coverage for every library a harness links, so the fuzzer sees inside the readers.
  target_compile_options(ryn-build-settings INTERFACE -fsanitize=fuzzer-no-link)
endif()

# ryn_add_gtest(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable; its cases are registered with ctest one by one.
function(ryn_add_gtest name)
  if(NOT RYN_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main ryn-build-settings)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  set(properties "")
  if(RYN_TEST_ENVIRONMENT)
    set(properties PROPERTIES ENVIRONMENT "${RYN_TEST_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" ${properties})
endfunction()

# ryn_add_executable_in(<name> <folder of the build dir> SOURCES <files...> LIBS <targets...>)
# An executable with the shared settings, landing in its own folder of the build directory.
function(ryn_add_executable_in name folder)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ryn-build-settings)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/${folder}")
endfunction()

# ryn_add_benchmark(<name> SOURCES <files...> LIBS <targets...>)
# A Google Benchmark executable; built with everything else, never run by ctest.
function(ryn_add_benchmark name)
  if(NOT RYN_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  ryn_add_executable_in(${name} benchmarks SOURCES ${ARG_SOURCES} LIBS ${ARG_LIBS} benchmark::benchmark)
endfunction()

# ryn_add_pytest(<name> DIRECTORY <tests dir> DEPENDS <targets...>)
# Runs a pytest folder with Debian's interpreter and the built modules on the path.
function(ryn_add_pytest name)
  if(NOT RYN_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DIRECTORY" "DEPENDS" ${ARGN})
  add_test(NAME ${name}
           COMMAND /usr/bin/python3 -m pytest -q -p no:cacheprovider "${ARG_DIRECTORY}"
           WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "PYTHONPATH=${RYN_PYTHON_MODULE_DIR};RYN_BINARY_DIR=${RYN_BINARY_DIR};RYN_BUILD_DIR=${CMAKE_BINARY_DIR}"
    SKIP_RETURN_CODE 5)
  if(RYN_TEST_ENVIRONMENT)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "${RYN_TEST_ENVIRONMENT}")
  endif()
endfunction()

# ryn_add_fuzzer(<name> SOURCES <files...> LIBS <targets...>)
# A libFuzzer harness for a reader of outside bytes; built only with -DRYN_FUZZ=ON under clang,
# never run by ctest. Its crashing inputs become ordinary regression tests.
function(ryn_add_fuzzer name)
  if(NOT RYN_FUZZ)
    return()
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "RYN_FUZZ needs clang (e.g. CXX=clang++-14), not ${CMAKE_CXX_COMPILER_ID}")
  endif()
  ryn_add_executable_in(${name} fuzzers ${ARGN})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()

# ryn_add_fuzz_seeds(<harness name> SOURCES <files...> LIBS <targets...>)
# The seed writer of a harness: <harness name>-seeds, run as `<writer> <corpus dir>`, writes the
# harness's seed corpus with the project's own writers. Built only with -DRYN_FUZZ=ON, into
# build-dir/fuzz-seeds/ (scripts/fuzz.sh runs it before the harness).
function(ryn_add_fuzz_seeds name)
  if(NOT RYN_FUZZ)
    return()
  endif()
  ryn_add_executable_in(${name}-seeds fuzz-seeds ${ARGN})
  target_link_options(${name}-seeds PRIVATE -fsanitize=fuzzer-no-link)
endfunction()
