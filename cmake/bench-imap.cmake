# bench/imap: the IMAP reader's throughput beside a plain copy (not built by default).
add_executable(bench_imap EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/imap/bench_imap.cpp
  ${CMAKE_SOURCE_DIR}/src/imap/reader.cpp ${CMAKE_SOURCE_DIR}/src/base/error.cpp)
target_include_directories(bench_imap PRIVATE ${CMAKE_SOURCE_DIR}/src)
