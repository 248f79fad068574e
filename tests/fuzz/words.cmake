# fuzz.words: the encoded-word reader over arbitrary bytes.
corvelline_fuzz(
  NAME words
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/words.cpp ${FUZZ_PARSE_SOURCES}
  CORPUS ${CMAKE_SOURCE_DIR}/tests/data/fuzz/words
  LIBS ${FUZZ_PARSE_LIBS})
