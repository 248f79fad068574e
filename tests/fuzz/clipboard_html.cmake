# fuzz.clipboard_html: the shell's look at clipboard HTML (text, pictures)
# over arbitrary bytes.
corvelline_fuzz(NAME clipboard_html
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/clipboard_html.cpp
          ${CMAKE_SOURCE_DIR}/src/shell/clipboard.cpp
  CORPUS ${CMAKE_SOURCE_DIR}/tests/data/fuzz/clipboard_html ${CMAKE_SOURCE_DIR}/tests/data/office
  LIBS PkgConfig::GTK3)
