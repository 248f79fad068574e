# bench/pictures: opening a newsletter of N "cid:" pictures beside a message of the same size without pictures (not built by default).
add_executable(bench_pictures EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/pictures/bench_pictures.cpp)
target_link_libraries(bench_pictures PRIVATE corvelline_core)
