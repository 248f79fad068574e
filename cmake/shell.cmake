# Test and benchmark builds of the window shell. None of them is installed.

# The shell with WebKit automation allowed, driven by WebKitWebDriver in
# tests/shell. Automation lives only in this executable's own source.
add_executable(corvelline-webdriver-shell ${CMAKE_SOURCE_DIR}/tests/shell/driver/webdriver_shell.cpp)
target_link_libraries(corvelline-webdriver-shell PRIVATE corvelline_core)

# bench/shell: time to the page's first script and peak memory, against a
# bare WebKitGTK window.
add_executable(bench-shell-bare ${CMAKE_SOURCE_DIR}/bench/shell/bare.c)
target_link_libraries(bench-shell-bare PRIVATE PkgConfig::GTK3 PkgConfig::WEBKIT)
add_executable(bench-shell-corvelline ${CMAKE_SOURCE_DIR}/bench/shell/first_script.cpp)
target_link_libraries(bench-shell-corvelline PRIVATE corvelline_core)
