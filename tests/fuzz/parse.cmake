# fuzz.parse: list rows, opened messages and attachment lookup over arbitrary bytes.
file(GLOB FUZZ_PARSE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/parse/*.cpp)
corvelline_fuzz(
  NAME parse
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/parse.cpp ${FUZZ_PARSE_SOURCES}
          ${CMAKE_SOURCE_DIR}/src/base/json.cpp ${CMAKE_SOURCE_DIR}/src/base/error.cpp
          ${CMAKE_SOURCE_DIR}/src/base/text.cpp ${CMAKE_SOURCE_DIR}/src/base/base64.cpp
  CORPUS ${CMAKE_SOURCE_DIR}/tests/data/fuzz/parse
  LIBS PkgConfig::GMIME PkgConfig::GUMBO nlohmann_json::nlohmann_json)
