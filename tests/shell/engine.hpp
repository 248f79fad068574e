// The real engine for the window-shell tests: a private X server (Xvfb on a
// free display), WebKitWebDriver on a free loopback port, and sessions of
// corvelline-webdriver-shell driven through the W3C WebDriver protocol.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/json.hpp"

namespace shelltest {

// This process's environment for a program on `display` with its data,
// cache and config folders under `home`, without a session bus (the
// "disabled:" address) or an accessibility bus, and with the rig's fonts
// (tests/rig/fonts.conf) in place of the machine's.
std::vector<std::string> environment(const std::string& display, const std::string& home);
// Starts argv[0] (looked up in PATH) with exactly `env`; its pid.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env);
// Ends the process (SIGTERM, SIGKILL after five seconds) and reaps it.
void stop(pid_t& pid);

// A private session bus (dbus-daemon), stopped on destruction.
class SessionBus {
 public:
  SessionBus();
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // For DBUS_SESSION_BUS_ADDRESS.
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// Xvfb and WebKitWebDriver with a fresh data, cache and config folder
// under `home`. Everything is stopped and removed on destruction.
class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // One WebDriver request; throws std::runtime_error on a transport failure
  // or a WebDriver error. Answers the "value" member of the reply.
  corvelline::Json request(const std::string& method, const std::string& path,
                           const corvelline::Json& body = corvelline::Json::object());

  const std::string& home() const { return home_; }
  // The X display the program's window is on (":N").
  const std::string& display() const { return display_; }

 private:
  void start_driver();

  std::string home_;
  std::string display_;
  int port_ = 0;
  pid_t xvfb_ = -1;
  pid_t driver_ = -1;
};

// One session: the test shell started by the driver. Deleting the session
// closes the program.
class Session {
 public:
  explicit Session(Engine& engine);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs `script` as a function body in the current frame and answers its
  // return value.
  corvelline::Json run(const std::string& script, const corvelline::Json& args = corvelline::Json::array());

  // Runs `script` with a callback `done` as its last argument; answers what
  // it is called with.
  corvelline::Json wait(const std::string& script, const corvelline::Json& args = corvelline::Json::array());

  corvelline::Json command(const std::string& method, const std::string& path,
                           const corvelline::Json& body = corvelline::Json::object());

  // Ends the session now (the destructor does nothing after this).
  void close();

 private:
  Engine& engine_;
  std::string id_;
};

}  // namespace shelltest
