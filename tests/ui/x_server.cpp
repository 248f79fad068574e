// Keys and the pointer on the X server itself (XTest), and other programs on
// it; kept apart from the tests because Xlib's headers define names such as
// True, False and None.
#include "views.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace pagetest {

namespace {

Display* open(const std::string& display) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) throw std::runtime_error("no display " + display);
  return x;
}

void done(Display* x) {
  XSync(x, False);
  XCloseDisplay(x);
}

}  // namespace

void x_keys(const std::string& display, const std::vector<std::string>& keysyms) {
  Display* x = open(display);
  // The window sits at the screen's corner; with no window manager the
  // keyboard goes where the pointer is.
  XTestFakeMotionEvent(x, -1, 640, 400, CurrentTime);
  std::vector<KeyCode> codes;
  for (const auto& k : keysyms) {
    KeySym sym = XStringToKeysym(k.c_str());
    if (sym == NoSymbol) throw std::runtime_error("no key " + k);
    codes.push_back(XKeysymToKeycode(x, sym));
  }
  for (KeyCode c : codes) XTestFakeKeyEvent(x, c, True, CurrentTime);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(x, *it, False, CurrentTime);
  done(x);
}

void x_key(const std::string& display, const std::string& keysym) { x_keys(display, {keysym}); }

void x_key_held(const std::string& display, const std::string& keysym, int presses) {
  Display* x = open(display);
  XTestFakeMotionEvent(x, -1, 640, 400, CurrentTime);
  const KeyCode code = XKeysymToKeycode(x, XStringToKeysym(keysym.c_str()));
  XTestFakeKeyEvent(x, code, True, CurrentTime);
  XSync(x, False);
  usleep(static_cast<useconds_t>(presses) * 1000);
  XTestFakeKeyEvent(x, code, False, CurrentTime);
  done(x);
}

void x_click(const std::string& display, int left, int top, int button) {
  Display* x = open(display);
  XTestFakeMotionEvent(x, -1, left, top, CurrentTime);
  XTestFakeButtonEvent(x, static_cast<unsigned>(button), True, CurrentTime);
  XTestFakeButtonEvent(x, static_cast<unsigned>(button), False, CurrentTime);
  done(x);
}

void x_drag(const std::string& display, int from_left, int from_top, int to_left, int to_top) {
  Display* x = open(display);
  XTestFakeMotionEvent(x, -1, from_left, from_top, CurrentTime);
  XTestFakeButtonEvent(x, 1, True, CurrentTime);
  XSync(x, False);
  constexpr int kSteps = 20;
  for (int i = 1; i <= kSteps + 5; ++i) {
    int step = i < kSteps ? i : kSteps;
    XTestFakeMotionEvent(x, -1, from_left + (to_left - from_left) * step / kSteps + i % 2,
                         from_top + (to_top - from_top) * step / kSteps, CurrentTime);
    XSync(x, False);
    usleep(40000);
  }
  XTestFakeButtonEvent(x, 1, False, CurrentTime);
  done(x);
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
