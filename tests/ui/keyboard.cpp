// Keys pressed and the wheel turned on the X server itself (XTest), kept
// apart from the tests because Xlib's headers define names such as True,
// False and None.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <stdexcept>
#include <string>

namespace pagetest {

void x_key(const std::string& display, const std::string& keysym) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) throw std::runtime_error("no display " + display);
  // The window sits at the screen's corner; with no window manager the
  // keyboard goes where the pointer is.
  XTestFakeMotionEvent(x, -1, 640, 400, CurrentTime);
  const KeyCode code = XKeysymToKeycode(x, XStringToKeysym(keysym.c_str()));
  XTestFakeKeyEvent(x, code, True, CurrentTime);
  XTestFakeKeyEvent(x, code, False, CurrentTime);
  XSync(x, False);
  XCloseDisplay(x);
}

void x_wheel(const std::string& display, int x_at, int y_at, int notches) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) throw std::runtime_error("no display " + display);
  XTestFakeMotionEvent(x, -1, x_at, y_at, CurrentTime);
  // Buttons 4 and 5 are the wheel turned up and down.
  const unsigned button = notches < 0 ? 4 : 5;
  for (int i = 0; i < (notches < 0 ? -notches : notches); ++i) {
    XTestFakeButtonEvent(x, button, True, CurrentTime);
    XTestFakeButtonEvent(x, button, False, CurrentTime);
  }
  XSync(x, False);
  XCloseDisplay(x);
}

}  // namespace pagetest
