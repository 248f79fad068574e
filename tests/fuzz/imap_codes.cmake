# fuzz.imap_codes: UID sets and COPYUID codes as servers write them.
corvelline_fuzz(NAME imap_codes
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/imap_codes.cpp
          ${CMAKE_SOURCE_DIR}/src/imap/uids.cpp
          ${CMAKE_SOURCE_DIR}/src/base/text.cpp
          ${CMAKE_SOURCE_DIR}/src/base/json.cpp
          ${CMAKE_SOURCE_DIR}/src/base/error.cpp
  CORPUS ${CMAKE_SOURCE_DIR}/tests/data/fuzz/imap_codes
  LIBS PkgConfig::GIO nlohmann_json::nlohmann_json)
