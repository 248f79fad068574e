# fuzz.picture: the picture check (signatures, the JPEG end walker, the
# decoders it allows and what it makes of them) over arbitrary bytes.
pkg_check_modules(GDKPIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
corvelline_fuzz(NAME picture
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture.cpp
          ${CMAKE_SOURCE_DIR}/src/base/picture.cpp
          ${CMAKE_SOURCE_DIR}/src/base/error.cpp
  CORPUS ${CMAKE_SOURCE_DIR}/tests/data/fuzz/picture
  LIBS PkgConfig::GDKPIXBUF)
