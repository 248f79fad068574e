# bench/imap_ops: the first page of `messages` beside the bare FETCH on the rig's Dovecot (not built by default).
add_executable(bench_imap_ops EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/imap_ops/bench_imap_ops.cpp
                                               ${CMAKE_SOURCE_DIR}/bench/common/bench.cpp
                                               ${CMAKE_SOURCE_DIR}/bench/common/maildir.cpp)
target_include_directories(bench_imap_ops PRIVATE ${CMAKE_SOURCE_DIR}/bench)
target_link_libraries(bench_imap_ops PRIVATE corvelline_test_support)
