# fuzz.address: the address readers over arbitrary bytes.
corvelline_fuzz(
  NAME address
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/address.cpp ${FUZZ_PARSE_SOURCES}
  CORPUS ${CMAKE_SOURCE_DIR}/tests/data/fuzz/address
  LIBS ${FUZZ_PARSE_LIBS})
