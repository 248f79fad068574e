# fuzz.pop3: the POP3 reply reader and listings, and the POP3 state file reader.
corvelline_fuzz(NAME pop3
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pop3.cpp
          ${CMAKE_SOURCE_DIR}/src/pop3/reader.cpp
          ${CMAKE_SOURCE_DIR}/src/pop3/state_file.cpp
          ${CMAKE_SOURCE_DIR}/src/base/error.cpp
          ${CMAKE_SOURCE_DIR}/src/base/text.cpp
          ${CMAKE_SOURCE_DIR}/src/base/json.cpp
  CORPUS ${CMAKE_SOURCE_DIR}/tests/data/fuzz/pop3
  LIBS PkgConfig::GIO nlohmann_json::nlohmann_json)
