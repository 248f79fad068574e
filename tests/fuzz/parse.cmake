# fuzz.parse: list rows, opened messages and attachment lookup over arbitrary bytes.
corvelline_fuzz(
  NAME parse
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/parse.cpp ${FUZZ_PARSE_SOURCES}
  CORPUS ${CMAKE_SOURCE_DIR}/tests/data/fuzz/parse
  LIBS ${FUZZ_PARSE_LIBS})
