# bench/pop3: a 50,000-message POP3 maildrop on the rig's Dovecot, beside the bare exchanges (not built by default).
add_executable(bench_pop3 EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/pop3/bench_pop3.cpp
                                           ${CMAKE_SOURCE_DIR}/bench/common/bench.cpp
                                           ${CMAKE_SOURCE_DIR}/bench/common/maildir.cpp)
target_include_directories(bench_pop3 PRIVATE ${CMAKE_SOURCE_DIR}/bench)
target_link_libraries(bench_pop3 PRIVATE corvelline_test_support)
