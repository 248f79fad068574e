corvelline_fuzz(NAME sanitise
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sanitise.cpp
          ${CMAKE_SOURCE_DIR}/tests/sanitise/vectors.cpp
          ${CMAKE_SOURCE_DIR}/src/parse/sanitise.cpp
          ${CMAKE_SOURCE_DIR}/src/parse/html_fold.cpp
          ${CMAKE_SOURCE_DIR}/src/parse/html_guard.cpp
          ${CMAKE_SOURCE_DIR}/src/parse/html_tree.cpp
          ${CMAKE_SOURCE_DIR}/src/parse/html_url.cpp
  CORPUS ${CMAKE_SOURCE_DIR}/tests/data/fuzz/sanitise ${CMAKE_SOURCE_DIR}/bench/sanitise/newsletters
  LIBS PkgConfig::GUMBO)
