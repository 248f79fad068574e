# bench/parse: message parsing speed beside GMime's (not built by default).
add_executable(bench_parse EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/parse/bench_parse.cpp
                           ${CMAKE_SOURCE_DIR}/bench/parse/hostile.cpp)
target_link_libraries(bench_parse PRIVATE corvelline_core)
