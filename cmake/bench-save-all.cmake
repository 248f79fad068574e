# bench/save_all: Save all of a message with N files through the dispatcher beside one open and the bare writes, on the rig's Dovecot (not built by default).
add_executable(bench_save_all EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/save_all/bench_save_all.cpp
                                               ${CMAKE_SOURCE_DIR}/bench/common/bench.cpp)
target_include_directories(bench_save_all PRIVATE ${CMAKE_SOURCE_DIR}/bench)
target_link_libraries(bench_save_all PRIVATE corvelline_test_support)
