// One copy of the program per desktop session: a second start shows the
// running window and ends, or, when the running copy does not answer, says
// so and fails. The program itself, on a private X server and a private
// session bus.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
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

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether the process ended within `limit`; its exit status in `status`.
bool ended(pid_t pid, std::chrono::milliseconds limit, int& status) {
  return within(limit, [&] { return waitpid(pid, &status, WNOHANG) == pid; });
}

// The program on its own X server and session bus, with its window shown.
class ShellInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    env = shelltest::environment(engine.display(), engine.home());
    for (auto& v : env)
      if (v.starts_with("DBUS_SESSION_BUS_ADDRESS=")) v = "DBUS_SESSION_BUS_ADDRESS=" + bus.address();
    env.push_back("HOME=" + engine.home());
    display = XOpenDisplay(engine.display().c_str());
    ASSERT_NE(display, nullptr);
    first = shelltest::spawn({program}, env);
    ASSERT_TRUE(within(60s, [&] {
      auto windows = corvelline_windows(display);
      if (windows.size() != 1) return false;
      window = windows[0];
      return true;
    })) << "the first window did not show";
  }
  void TearDown() override {
    if (first > 0) kill(first, SIGCONT);
    shelltest::stop(first);
    if (display) XCloseDisplay(display);
  }

  // Starts the program again, its standard error going to `err_file`.
  pid_t start_again(const std::string& err_file) {
    return shelltest::spawn({"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", program, err_file}, env);
  }

  const std::string program = CORVELLINE_BINARY_DIR "/corvelline";
  shelltest::Engine engine;  // for its X server
  shelltest::SessionBus bus;
  std::vector<std::string> env;
  Display* display = nullptr;
  pid_t first = -1;
  Window window = 0;
};

TEST_F(ShellInstance, ASecondStartShowsTheRunningWindow) {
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
}

// A running copy that does not answer (stopped here; one whose main loop is
// stuck looks the same from outside): every further start waits a few
// seconds, says why on standard error and ends with a failure, without a
// window of its own.
TEST_F(ShellInstance, AStartEndsWhenTheRunningCopyDoesNotAnswer) {
  ASSERT_EQ(kill(first, SIGSTOP), 0);
  const auto began = std::chrono::steady_clock::now();
  pid_t starts[] = {start_again(engine.home() + "/err-1"), start_again(engine.home() + "/err-2")};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i + 1);
    int status = -1;
    const bool done = ended(starts[i], 20s, status);
    if (!done) shelltest::stop(starts[i]);
    EXPECT_TRUE(done) << "the start kept waiting";
    EXPECT_GE(std::chrono::steady_clock::now() - began, 4s) << "gave up without waiting";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
    const std::string err = read_file(engine.home() + "/err-" + std::to_string(i + 1));
    EXPECT_NE(err.find("a copy of the program is already running but is not answering"), std::string::npos) << err;
  }
  EXPECT_EQ(corvelline_windows(display), std::vector<Window>{window}) << "another window opened";
  int status = -1;
  EXPECT_FALSE(ended(first, 0ms, status)) << "the first copy ended";
}

}  // namespace
