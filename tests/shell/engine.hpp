// The real engine for the window-shell tests: a private X server (Xvfb on a
// free display), WebKitWebDriver on a free loopback port, and sessions of
// corvelline-webdriver-shell driven through the W3C WebDriver protocol.
#pragma once

#include <sys/types.h>

#include <string>

#include "base/json.hpp"

namespace shelltest {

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
