# bench/send: `send` with big attachments beside a bare SMTP transfer and APPEND on the rig (not built by default).
add_executable(bench_send EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/send/bench_send.cpp
                                           ${CMAKE_SOURCE_DIR}/bench/common/bench.cpp)
target_include_directories(bench_send PRIVATE ${CMAKE_SOURCE_DIR}/bench)
target_link_libraries(bench_send PRIVATE corvelline_test_support)
