# bench/sanitise: the HTML sanitiser's throughput and peak memory beside
# python3-bleach (not built by default; bench/sanitise/run.py drives it).
add_executable(bench_sanitise EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/sanitise/bench_sanitise.cpp
  ${CMAKE_SOURCE_DIR}/src/parse/sanitise.cpp ${CMAKE_SOURCE_DIR}/src/parse/html_guard.cpp
  ${CMAKE_SOURCE_DIR}/src/parse/html_fold.cpp ${CMAKE_SOURCE_DIR}/src/parse/html_tree.cpp ${CMAKE_SOURCE_DIR}/src/parse/html_url.cpp
  ${CMAKE_SOURCE_DIR}/src/parse/domain.cpp ${CMAKE_SOURCE_DIR}/src/base/text.cpp ${CMAKE_SOURCE_DIR}/src/base/json.cpp)
target_include_directories(bench_sanitise PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(bench_sanitise PRIVATE PkgConfig::GUMBO PkgConfig::ICU PkgConfig::GIO nlohmann_json::nlohmann_json)
