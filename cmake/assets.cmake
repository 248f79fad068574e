# The page files of ui/ and the window icon, compiled into the core library:
# each page file as one Brotli stream, plus the SHA-256 script hash of app.js.
pkg_check_modules(PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)

add_executable(embed-page-files ${CMAKE_CURRENT_LIST_DIR}/embed-page-files.cpp)
target_link_libraries(embed-page-files PRIVATE PkgConfig::BROTLI PkgConfig::PIXBUF OpenSSL::Crypto)

set(PAGE_FILES_DIR ${CMAKE_SOURCE_DIR}/ui)
set(PAGE_FILES_ICON ${CMAKE_SOURCE_DIR}/icons/32x32.png)
set(PAGE_FILES_OUT ${CMAKE_BINARY_DIR}/generated/shell/page_files.cpp)

# The page's script is written in parts, ui/app/<part>.js, and served as one
# app.js: the parts joined in this order, the core the others use first and
# the start-up last. PAGE_SCRIPT is that app.js as it is served.
set(PAGE_SCRIPT_PARTS core page sidebar list reader compose compose-input time-menu account-form settings password start)
list(TRANSFORM PAGE_SCRIPT_PARTS REPLACE "(.+)" "${PAGE_FILES_DIR}/app/\\1.js")
set(PAGE_SCRIPT ${CMAKE_BINARY_DIR}/generated/ui/app.js)

add_custom_command(
  OUTPUT ${PAGE_FILES_OUT} ${PAGE_SCRIPT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/shell ${CMAKE_BINARY_DIR}/generated/ui
  COMMAND embed-page-files ${PAGE_FILES_OUT} ${PAGE_FILES_DIR} ${PAGE_FILES_ICON} ${PAGE_SCRIPT} ${PAGE_SCRIPT_PARTS}
  DEPENDS embed-page-files
          ${PAGE_FILES_DIR}/index.html ${PAGE_SCRIPT_PARTS}
          ${PAGE_FILES_DIR}/style.css ${PAGE_FILES_DIR}/logo.svg
          ${PAGE_FILES_ICON}
  COMMENT "Embedding the page files"
  VERBATIM)
target_sources(corvelline_core PRIVATE ${PAGE_FILES_OUT})
