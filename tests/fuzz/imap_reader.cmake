corvelline_fuzz(NAME imap_reader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/imap_reader.cpp
          ${CMAKE_SOURCE_DIR}/src/imap/reader.cpp
          ${CMAKE_SOURCE_DIR}/src/base/error.cpp
  CORPUS ${CMAKE_SOURCE_DIR}/tests/data/imap)
