// Keys, the pointer, the wheel and window requests made on the X server
// itself (XTest, client messages), and other programs on it; kept apart
// from the tests because Xlib's headers define names such as True, False
// and None.
#include "views.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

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

// Xlib's default handler ends the process on any error. A window that is
// gone between the listing of the root's children and a look at it (the
// program closing its window) is no error for us: the look fails, and the
// window is skipped. Other errors go to the default handler.
XErrorHandler xlib_handler = nullptr;

int skip_gone_windows(Display* x, XErrorEvent* e) {
  if (e->error_code == BadWindow) return 0;
  return xlib_handler ? xlib_handler(x, e) : 0;
}

// The program's top-level window (there is no window manager, so it is a
// child of the root; the toolkit's hidden leader window has the same name),
// or 0.
::Window program_window(Display* x) {
  XErrorHandler before = XSetErrorHandler(skip_gone_windows);
  if (before != skip_gone_windows) xlib_handler = before;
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

void x_keys(const std::string& display, const std::vector<std::string>& keysyms) {
  XDisplay x = open(display);
  // The window sits at the screen's corner; with no window manager the
  // keyboard goes where the pointer is.
  XTestFakeMotionEvent(x.get(), -1, 640, 400, CurrentTime);
  std::vector<KeyCode> codes;
  for (const auto& k : keysyms) {
    KeySym sym = XStringToKeysym(k.c_str());
    if (sym == NoSymbol) throw std::runtime_error("no key " + k);
    codes.push_back(XKeysymToKeycode(x.get(), sym));
  }
  for (KeyCode c : codes) XTestFakeKeyEvent(x.get(), c, True, CurrentTime);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(x.get(), *it, False, CurrentTime);
  XSync(x.get(), False);
}

void x_key(const std::string& display, const std::string& keysym) { x_keys(display, {keysym}); }

void x_key_held(const std::string& display, const std::string& keysym, int ms) {
  XDisplay x = open(display);
  XTestFakeMotionEvent(x.get(), -1, 640, 400, CurrentTime);
  const KeyCode code = XKeysymToKeycode(x.get(), XStringToKeysym(keysym.c_str()));
  XTestFakeKeyEvent(x.get(), code, True, CurrentTime);
  XSync(x.get(), False);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  XTestFakeKeyEvent(x.get(), code, False, CurrentTime);
  XSync(x.get(), False);
}

void x_click(const std::string& display, int left, int top, int button) {
  XDisplay x = open(display);
  XTestFakeMotionEvent(x.get(), -1, left, top, CurrentTime);
  XTestFakeButtonEvent(x.get(), static_cast<unsigned>(button), True, CurrentTime);
  XTestFakeButtonEvent(x.get(), static_cast<unsigned>(button), False, CurrentTime);
  XSync(x.get(), False);
}

void x_drag(const std::string& display, int from_left, int from_top, int to_left, int to_top) {
  XDisplay x = open(display);
  XTestFakeMotionEvent(x.get(), -1, from_left, from_top, CurrentTime);
  XTestFakeButtonEvent(x.get(), 1, True, CurrentTime);
  XSync(x.get(), False);
  constexpr int kSteps = 20;
  for (int i = 1; i <= kSteps + 5; ++i) {
    int step = i < kSteps ? i : kSteps;
    XTestFakeMotionEvent(x.get(), -1, from_left + (to_left - from_left) * step / kSteps + i % 2,
                         from_top + (to_top - from_top) * step / kSteps, CurrentTime);
    XSync(x.get(), False);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  XTestFakeButtonEvent(x.get(), 1, False, CurrentTime);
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

OtherProgram::OtherProgram(const std::string& display, const std::vector<std::string>& args) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).substr(0, 8) != "DISPLAY=") env.emplace_back(*e);
  env.push_back("DISPLAY=" + display);
  std::vector<std::string> argv{CORVELLINE_TEST_DESKTOP};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> a, e;
  for (auto& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  for (auto& s : env) e.push_back(s.data());
  e.push_back(nullptr);
  int rc = posix_spawn(&pid_, a[0], &actions, nullptr, a.data(), e.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  input_ = in[1];
  output_ = fdopen(out[0], "r");
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
}

OtherProgram::~OtherProgram() {
  close(input_);
  fclose(output_);
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, &status, 0);
  }
}

std::string OtherProgram::line() {
  char buf[256];
  if (!fgets(buf, sizeof buf, output_)) return "";
  std::string s(buf);
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

}  // namespace pagetest
