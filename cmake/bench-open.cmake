# bench/open: opening a 5 MB message beside a bare UID FETCH on the rig's Dovecot (not built by default).
add_executable(bench_open EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/open/bench_open.cpp
                                           ${CMAKE_SOURCE_DIR}/bench/common/bench.cpp)
target_include_directories(bench_open PRIVATE ${CMAKE_SOURCE_DIR}/bench)
target_link_libraries(bench_open PRIVATE corvelline_test_support)
