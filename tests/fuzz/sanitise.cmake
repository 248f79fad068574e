corvelline_fuzz(NAME sanitise
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sanitise.cpp
          ${CMAKE_SOURCE_DIR}/tests/sanitise/vectors.cpp
          ${FUZZ_PARSE_SOURCES}
  CORPUS ${CMAKE_SOURCE_DIR}/tests/data/fuzz/sanitise ${CMAKE_SOURCE_DIR}/bench/sanitise/newsletters
  LIBS ${FUZZ_PARSE_LIBS})
