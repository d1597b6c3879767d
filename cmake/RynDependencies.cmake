# Third-party packages, all from Debian 12.

# Debian's interpreter, not whatever python3 is first on PATH.
set(Python3_EXECUTABLE /usr/bin/python3.11 CACHE FILEPATH "Python interpreter for the modules and their tests")
find_package(Python3 3.11 EXACT REQUIRED COMPONENTS Interpreter Development.Module)

set(Boost_NO_WARN_NEW_VERSIONS ON)
find_package(Boost 1.74.0 EXACT REQUIRED COMPONENTS python311)

find_package(fmt 9 REQUIRED)
find_package(spdlog REQUIRED)
find_package(Threads REQUIRED)

if(RYN_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(RYN_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
