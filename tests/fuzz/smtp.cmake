# fuzz.smtp: the SMTP reply reader and the outgoing message's readers and encoders.
corvelline_fuzz(NAME smtp
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/smtp.cpp
          ${CMAKE_SOURCE_DIR}/src/smtp/reply.cpp
          ${CMAKE_SOURCE_DIR}/src/smtp/address.cpp
          ${CMAKE_SOURCE_DIR}/src/smtp/base64.cpp
          ${CMAKE_SOURCE_DIR}/src/base/base64.cpp
          ${CMAKE_SOURCE_DIR}/src/base/domain.cpp
          ${CMAKE_SOURCE_DIR}/src/smtp/header.cpp
          ${CMAKE_SOURCE_DIR}/src/smtp/transfer.cpp
          ${CMAKE_SOURCE_DIR}/src/base/error.cpp
          ${CMAKE_SOURCE_DIR}/src/base/text.cpp
          ${CMAKE_SOURCE_DIR}/src/base/json.cpp
  CORPUS ${CMAKE_SOURCE_DIR}/tests/data/fuzz/smtp
  LIBS PkgConfig::IDN2 PkgConfig::GIO nlohmann_json::nlohmann_json)
