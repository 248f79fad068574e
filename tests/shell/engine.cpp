#include "engine.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace shelltest {

using corvelline::Json;
namespace fs = std::filesystem;

namespace {

const char* const kShell = CORVELLINE_BINARY_DIR "/corvelline-webdriver-shell";
const char* const kFonts = CORVELLINE_SOURCE_DIR "/tests/rig/fonts.conf";

// A port for the driver, free now. It is drawn from below the kernel's
// range for ports bound to 0, where the driver picks its browser's
// inspector port and other page tests running at the same time pick
// theirs: a port from there could be taken again by one of them before
// our driver binds it.
int free_port() {
  static std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pick(20000, 32000);
  for (int tries = 0; tries < 100; ++tries) {
    const int port = pick(random);
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    if (free) return port;
  }
  throw std::runtime_error("no free port");
}

// One HTTP/1.1 exchange with the driver on loopback.
std::pair<int, std::string> http(int port, const std::string& method, const std::string& path,
                                 const std::string& body) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  timeval tv{120, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    throw std::runtime_error("cannot reach the driver");
  }
  std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (method != "GET") req += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  req += "\r\n";
  if (method != "GET") req += body;
  for (size_t sent = 0; sent < req.size();) {
    ssize_t n = send(s, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      close(s);
      throw std::runtime_error("cannot write to the driver");
    }
    sent += static_cast<size_t>(n);
  }
  std::string reply;
  char buf[65536];
  for (;;) {
    ssize_t n = recv(s, buf, sizeof buf, 0);
    if (n < 0) {
      close(s);
      throw std::runtime_error("no answer from the driver");
    }
    if (n == 0) break;
    reply.append(buf, static_cast<size_t>(n));
  }
  close(s);
  size_t head_end = reply.find("\r\n\r\n");
  if (reply.compare(0, 9, "HTTP/1.1 ") != 0 || head_end == std::string::npos)
    throw std::runtime_error("bad answer from the driver");
  int status = std::atoi(reply.c_str() + 9);
  std::string head = reply.substr(0, head_end);
  std::string content = reply.substr(head_end + 4);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (head.find("transfer-encoding: chunked") != std::string::npos) {
    std::string plain;
    size_t pos = 0;
    for (;;) {
      size_t eol = content.find("\r\n", pos);
      if (eol == std::string::npos) break;
      size_t size = std::stoul(content.substr(pos, eol - pos), nullptr, 16);
      if (size == 0) break;
      plain += content.substr(eol + 2, size);
      pos = eol + 2 + size + 2;
    }
    content = plain;
  }
  return {status, content};
}

}  // namespace

std::vector<std::string> environment(const std::string& display, const std::string& home) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    for (const char* drop : {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=", "XDG_CONFIG_HOME=",
                             "DBUS_SESSION_BUS_ADDRESS=", "NO_AT_BRIDGE=", "FONTCONFIG_FILE=", "FONTCONFIG_PATH="})
      if (v.starts_with(drop)) goto skip;
    env.emplace_back(v);
  skip:;
  }
  env.push_back("DISPLAY=" + display);
  env.push_back("XDG_DATA_HOME=" + home + "/data");
  env.push_back("XDG_CACHE_HOME=" + home + "/cache");
  env.push_back("XDG_CONFIG_HOME=" + home + "/config");
  // No session bus and no accessibility bus: nothing to start on the side.
  env.push_back("DBUS_SESSION_BUS_ADDRESS=disabled:");
  env.push_back("NO_AT_BRIDGE=1");
  // The rig's fonts, not the machine's: a page lays out alike everywhere.
  env.push_back("FONTCONFIG_FILE=" + std::string(kFonts));
  return env;
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<char*> a, e;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, a[0], nullptr, nullptr, a.data(), e.data());
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

void stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

SessionBus::SessionBus() {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  pid_ = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=" + std::to_string(fds[1])}, env);
  close(fds[1]);
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
  close(fds[0]);
  if (address_.empty()) {
    stop(pid_);
    throw std::runtime_error("dbus-daemon did not start");
  }
}

SessionBus::~SessionBus() { stop(pid_); }

Engine::Engine() {
  char tmpl[] = "/tmp/corvelline-shell-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("cannot make a temporary folder");
  home_ = tmpl;

  // Xvfb picks a free display and writes its number to the pipe.
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  xvfb_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0", "1600x1000x24"},
                environment(":0", home_));
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  display_ = ":" + number;
  start_driver();
}

void Engine::start_driver() {
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = free_port();
    driver_ = spawn({"WebKitWebDriver", "--port=" + std::to_string(port_)}, environment(display_, home_));
    for (int i = 0; i < 200; ++i) {
      if (waitpid(driver_, nullptr, WNOHANG) == driver_) {
        driver_ = -1;
        break;
      }
      try {
        if (http(port_, "GET", "/status", "").first == 200) return;
      } catch (const std::runtime_error&) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop(driver_);
  }
  throw std::runtime_error("WebKitWebDriver did not start");
}

Engine::~Engine() {
  stop(driver_);
  stop(xvfb_);
  std::error_code ec;
  fs::remove_all(home_, ec);
}

Json Engine::request(const std::string& method, const std::string& path, const Json& body) {
  auto [status, text] = http(port_, method, path, corvelline::dump(body));
  Json reply = Json::parse(text, nullptr, false);
  if (reply.is_discarded() || !reply.is_object()) throw std::runtime_error("bad reply: " + text);
  if (status != 200) throw std::runtime_error(method + " " + path + ": " + reply.dump());
  return reply["value"];
}

Session::Session(Engine& engine) : engine_(engine) {
  Json caps = {{"capabilities",
                {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", kShell}, {"args", Json::array()}}}}}}}};
  id_ = engine_.request("POST", "/session", caps)["sessionId"].get<std::string>();
}

Session::~Session() {
  try {
    close();
  } catch (const std::exception&) {
  }
}

void Session::close() {
  if (id_.empty()) return;
  std::string id = std::move(id_);
  id_.clear();
  engine_.request("DELETE", "/session/" + id);
}

Json Session::command(const std::string& method, const std::string& path, const Json& body) {
  return engine_.request(method, "/session/" + id_ + path, body);
}

Json Session::run(const std::string& script, const Json& args) {
  return command("POST", "/execute/sync", {{"script", script}, {"args", args}});
}

Json Session::wait(const std::string& script, const Json& args) {
  return command("POST", "/execute/async", {{"script", script}, {"args", args}});
}

}  // namespace shelltest
