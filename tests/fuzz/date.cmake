# fuzz.date: the Date reader over arbitrary bytes.
corvelline_fuzz(
  NAME date
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/date.cpp ${FUZZ_PARSE_SOURCES}
  CORPUS ${CMAKE_SOURCE_DIR}/tests/data/fuzz/date
  LIBS ${FUZZ_PARSE_LIBS})
