// The window-shell tests' engine (Xvfb, WebKitWebDriver, the test shell),
// compiled into this executable too.
#include "shell/engine.cpp"
