// Keys, the wheel and window requests made on the X server itself (XTest,
// client messages), kept apart from the tests because Xlib's headers define
// names such as True, False and None.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace pagetest {

namespace {

using XDisplay = std::unique_ptr<Display, int (*)(Display*)>;

// The X server resets itself when its last client leaves (the program,
// once its window closed), and takes no connection for a moment.
XDisplay open(const std::string& display) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    XDisplay x(XOpenDisplay(display.c_str()), XCloseDisplay);
    if (x) return x;
    if (std::chrono::steady_clock::now() > end) throw std::runtime_error("no display " + display);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The program's top-level window (there is no window manager, so it is a
// child of the root; the toolkit's hidden leader window has the same name),
// or 0.
::Window program_window(Display* x) {
  ::Window root, parent, found = 0;
  ::Window* children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &n)) return 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(x, children[i], &a) || a.map_state != IsViewable) continue;
    char* name = nullptr;
    if (XFetchName(x, children[i], &name) && name) {
      if (std::string(name) == "Corvelline") found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

void x_key(const std::string& display, const std::string& keysym) {
  XDisplay x = open(display);
  // The window sits at the screen's corner; with no window manager the
  // keyboard goes where the pointer is.
  XTestFakeMotionEvent(x.get(), -1, 640, 400, CurrentTime);
  const KeyCode code = XKeysymToKeycode(x.get(), XStringToKeysym(keysym.c_str()));
  XTestFakeKeyEvent(x.get(), code, True, CurrentTime);
  XTestFakeKeyEvent(x.get(), code, False, CurrentTime);
  XSync(x.get(), False);
}

void x_close_window(const std::string& display) {
  XDisplay x = open(display);
  ::Window w = program_window(x.get());
  if (!w) throw std::runtime_error("no program window on " + display);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(x.get(), "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(x.get(), "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(x.get(), w, False, NoEventMask, &e);
  XSync(x.get(), False);
}

bool x_window_open(const std::string& display) {
  XDisplay x = open(display);
  return program_window(x.get()) != 0;
}

void x_wheel(const std::string& display, int x_at, int y_at, int notches) {
  XDisplay x = open(display);
  XTestFakeMotionEvent(x.get(), -1, x_at, y_at, CurrentTime);
  // Buttons 4 and 5 are the wheel turned up and down.
  const unsigned button = notches < 0 ? 4 : 5;
  for (int i = 0; i < (notches < 0 ? -notches : notches); ++i) {
    XTestFakeButtonEvent(x.get(), button, True, CurrentTime);
    XTestFakeButtonEvent(x.get(), button, False, CurrentTime);
  }
  XSync(x.get(), False);
}

}  // namespace pagetest
