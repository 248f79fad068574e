# bench/duepass: the bytes of a due pass with nothing due beside a bare flags read on the rig's Dovecot (not built by default).
add_executable(bench_duepass EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/duepass/bench_duepass.cpp
                                              ${CMAKE_SOURCE_DIR}/bench/common/bench.cpp)
target_include_directories(bench_duepass PRIVATE ${CMAKE_SOURCE_DIR}/bench)
target_link_libraries(bench_duepass PRIVATE corvelline_test_support)
