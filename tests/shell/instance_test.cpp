// One copy of the program per desktop session: a second start shows the
// running window and ends. The program itself, on a private X server and a
// private session bus.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "engine.hpp"

// Last: Xlib's macros (None, Status, ...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;

// Whether `check` comes true within `limit`.
bool within(std::chrono::milliseconds limit, const std::function<bool()>& check) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (check()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return check();
}

bool viewable(Display* display, Window window) {
  XWindowAttributes a{};
  return XGetWindowAttributes(display, window, &a) && a.map_state == IsViewable;
}

// The top-level windows titled "Corvelline" on `display` that are shown
// (GTK's hidden leader window carries the name too).
std::vector<Window> corvelline_windows(Display* display) {
  std::vector<Window> found;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name && std::string(name) == "Corvelline" &&
        viewable(display, children[i]))
      found.push_back(children[i]);
    if (name) XFree(name);
  }
  if (children) XFree(children);
  return found;
}

// Whether the process ended within `limit`; its exit status in `status`.
bool ended(pid_t pid, std::chrono::milliseconds limit, int& status) {
  return within(limit, [&] { return waitpid(pid, &status, WNOHANG) == pid; });
}

TEST(ShellInstance, ASecondStartShowsTheRunningWindow) {
  shelltest::Engine engine;  // for its X server
  shelltest::SessionBus bus;
  std::vector<std::string> env = shelltest::environment(engine.display(), engine.home());
  for (auto& v : env)
    if (v.starts_with("DBUS_SESSION_BUS_ADDRESS=")) v = "DBUS_SESSION_BUS_ADDRESS=" + bus.address();
  env.push_back("HOME=" + engine.home());
  const std::string program = CORVELLINE_BINARY_DIR "/corvelline";

  Display* display = XOpenDisplay(engine.display().c_str());
  ASSERT_NE(display, nullptr);
  pid_t first = shelltest::spawn({program}, env);
  Window window = 0;
  ASSERT_TRUE(within(60s, [&] {
    auto windows = corvelline_windows(display);
    if (windows.size() != 1) return false;
    window = windows[0];
    return true;
  })) << "the first window did not show";

  // Put out of sight, as a minimised window is.
  XUnmapWindow(display, window);
  XSync(display, False);
  ASSERT_TRUE(within(10s, [&] { return !viewable(display, window); }));

  pid_t second = shelltest::spawn({program}, env);
  int status = -1;
  const bool second_ended = ended(second, 30s, status);
  if (!second_ended) shelltest::stop(second);
  EXPECT_TRUE(second_ended) << "a second copy kept running";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(within(10s, [&] { return viewable(display, window); })) << "the running window was not shown";
  EXPECT_EQ(corvelline_windows(display), std::vector<Window>{window}) << "another window opened";
  EXPECT_FALSE(ended(first, 0ms, status)) << "the first copy ended";

  shelltest::stop(first);
  XCloseDisplay(display);
}

}  // namespace
