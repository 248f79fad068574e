# fuzz.parameters: the parameter readers over arbitrary bytes.
corvelline_fuzz(
  NAME parameters
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/parameters.cpp ${FUZZ_PARSE_SOURCES}
  CORPUS ${CMAKE_SOURCE_DIR}/tests/data/fuzz/parameters
  LIBS ${FUZZ_PARSE_LIBS})
