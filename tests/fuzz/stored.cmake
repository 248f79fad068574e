# fuzz.stored: the stored form of a scheduled message read back, and its held line written.
corvelline_fuzz(
  NAME stored
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stored.cpp ${FUZZ_PARSE_SOURCES}
          ${CMAKE_SOURCE_DIR}/src/schedule/stored.cpp
          ${CMAKE_SOURCE_DIR}/src/smtp/header.cpp
          ${CMAKE_SOURCE_DIR}/src/smtp/address.cpp
          ${CMAKE_SOURCE_DIR}/src/base/domain.cpp
          ${CMAKE_SOURCE_DIR}/src/smtp/base64.cpp
  CORPUS ${CMAKE_SOURCE_DIR}/tests/data/fuzz/stored
  LIBS ${FUZZ_PARSE_LIBS} PkgConfig::IDN2 PkgConfig::GIO)
