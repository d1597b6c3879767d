# Benchmarks of the programs: the detector start-up (Google Benchmark) and the worker's resident
# memory over many requests (worker_memory.py, run by hand).

ryn_add_benchmark(bench-detector-startup
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_detector_startup.cpp
  LIBS ryn-detector-core)
if(TARGET bench-detector-startup)
  target_include_directories(bench-detector-startup PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/impl)
  target_compile_definitions(bench-detector-startup PRIVATE
    RYN_CPU_BACKEND_PATH="$<TARGET_FILE:ryn-cpu-single-threaded-backend>")
  add_dependencies(bench-detector-startup ryn-cpu-single-threaded-backend)
endif()
