// rig::Script: a scripted loopback server on its own thread.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "rig.hpp"
#include "rig_util.hpp"

namespace rig {

namespace {
constexpr int read_timeout_ms = 10000;
constexpr int accept_timeout_ms = 20000;
}  // namespace

struct Script::State {
  std::vector<Step> steps;
  Tls tls = Tls::none;
  int listener = -1;
  uint16_t port = 0;
  SSL_CTX* ctx = nullptr;

  std::atomic<bool> stop{false};
  std::thread thread;

  mutable std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  size_t step = 0;
  std::string failure;
  std::vector<std::string> received;
  int accepted = 0;
  int conn = -1;  // guarded by mu; shut down by the destructor to end a wait

  // Owned by the thread.
  SSL* ssl = nullptr;
  std::string inbuf;
  std::string tag;

  ~State() {
    if (listener >= 0) ::close(listener);
    if (ctx) SSL_CTX_free(ctx);
  }

  void fail(const std::string& why) {
    std::lock_guard<std::mutex> g(mu);
    if (failure.empty()) failure = "step " + std::to_string(step + 1) + ": " + why;
  }

  void record(std::string bytes) {
    std::lock_guard<std::mutex> g(mu);
    received.push_back(std::move(bytes));
  }

  void drop_connection() {
    if (ssl) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
      ssl = nullptr;
    }
    std::lock_guard<std::mutex> g(mu);
    if (conn >= 0) ::close(conn);
    conn = -1;
    inbuf.clear();
  }

  int fd() {
    std::lock_guard<std::mutex> g(mu);
    return conn;
  }

  // Waits until `fd` is readable; false on time-out or stop.
  bool wait_readable(int fd, int timeout_ms) {
    for (int waited = 0; waited < timeout_ms && !stop; waited += 100) {
      pollfd p{fd, POLLIN, 0};
      int r = poll(&p, 1, 100);
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) return false;
    }
    return false;
  }

  bool accept_one() {
    if (!wait_readable(listener, accept_timeout_ms)) {
      fail("no connection came");
      return false;
    }
    int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      fail("accept failed");
      return false;
    }
    {
      std::lock_guard<std::mutex> g(mu);
      conn = c;
      ++accepted;
    }
    if (tls == Tls::implicit) return handshake();
    return true;
  }

  bool handshake() {
    ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd());
    // The socket is blocking; SO_RCVTIMEO bounds the handshake.
    timeval tv{read_timeout_ms / 1000, 0};
    setsockopt(fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (SSL_accept(ssl) != 1) {
      ERR_clear_error();
      fail("TLS handshake failed");
      return false;
    }
    return true;
  }

  // Appends what arrives to inbuf; false on EOF, error or time-out.
  bool fill() {
    int c = fd();
    if (c < 0) return false;
    if (!(ssl && SSL_pending(ssl) > 0) && !wait_readable(c, read_timeout_ms)) return false;
    char buf[16384];
    int n = ssl ? SSL_read(ssl, buf, sizeof buf) : int(recv(c, buf, sizeof buf, 0));
    if (n <= 0) {
      ERR_clear_error();
      return false;
    }
    inbuf.append(buf, size_t(n));
    return true;
  }

  bool read_line(std::string& line) {
    size_t eol;
    while ((eol = inbuf.find('\n')) == std::string::npos) {
      if (!fill()) {
        fail("connection ended or timed out before a line came" +
             (inbuf.empty() ? std::string() : " (got \"" + inbuf + "\")"));
        return false;
      }
    }
    line = inbuf.substr(0, eol + 1);
    inbuf.erase(0, eol + 1);
    record(line);
    return true;
  }

  bool send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      int c = fd();
      if (c < 0) return false;
      int n = ssl ? SSL_write(ssl, bytes.data() + done, int(bytes.size() - done))
                  : int(::send(c, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL));
      if (n <= 0) {
        ERR_clear_error();
        fail("sending failed");
        return false;
      }
      done += size_t(n);
    }
    return true;
  }

  static std::string first_line(const std::string& s) { return s.substr(0, s.find_first_of("\r\n")); }

  bool play(const Step& s) {
    if (fd() < 0 && s.kind != Step::Wait && !accept_one()) return false;
    std::string line;
    switch (s.kind) {
      case Step::Send:
        return send(s.text);
      case Step::Tagged:
        return send(tag + " " + s.text);
      case Step::Expect:
        if (!read_line(line)) return false;
        if (line.rfind(s.text, 0) != 0) {
          fail("expected \"" + first_line(s.text) + "\", got \"" + first_line(line) + "\"");
          return false;
        }
        return true;
      case Step::ExpectTagged: {
        if (!read_line(line)) return false;
        size_t sp = line.find(' ');
        tag = line.substr(0, std::min(sp, line.find_first_of("\r\n")));
        if (sp == std::string::npos || line.compare(sp + 1, s.text.size(), s.text) != 0) {
          fail("expected \"<tag> " + first_line(s.text) + "\", got \"" + first_line(line) + "\"");
          return false;
        }
        return true;
      }
      case Step::ReadLine:
        return read_line(line);
      case Step::ReadBytes:
        while (inbuf.size() < s.n) {
          if (!fill()) {
            fail("connection ended or timed out after " + std::to_string(inbuf.size()) + " of " +
                 std::to_string(s.n) + " bytes");
            return false;
          }
        }
        record(inbuf.substr(0, s.n));
        inbuf.erase(0, s.n);
        return true;
      case Step::ReadUntil: {
        size_t at;
        while ((at = inbuf.find(s.text)) == std::string::npos) {
          if (!fill()) {
            fail("connection ended or timed out before \"" + first_line(s.text) + "\"");
            return false;
          }
        }
        record(inbuf.substr(0, at + s.text.size()));
        inbuf.erase(0, at + s.text.size());
        return true;
      }
      case Step::StartTls:
        if (!inbuf.empty()) {
          fail("bytes sent before the TLS handshake");
          return false;
        }
        return handshake();
      case Step::Close:
        drop_connection();
        return true;
      case Step::Wait:
        for (size_t waited = 0; waited < s.n && !stop; waited += 10)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return true;
    }
    return false;
  }

  void run() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (size_t i = 0; i < steps.size() && !stop; ++i) {
      {
        std::lock_guard<std::mutex> g(mu);
        step = i;
      }
      if (!play(steps[i])) {
        fail("stopped");
        drop_connection();
        break;
      }
    }
    {
      std::lock_guard<std::mutex> g(mu);
      step = steps.size();
      done = true;
    }
    cv.notify_all();
    // The connection stays open (a silent server) until the Script goes.
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    drop_connection();
  }
};

Script::Step Script::send(std::string bytes) { return {Step::Send, std::move(bytes)}; }
Script::Step Script::tagged(std::string rest) { return {Step::Tagged, std::move(rest)}; }
Script::Step Script::expect(std::string prefix) { return {Step::Expect, std::move(prefix)}; }
Script::Step Script::expect_tagged(std::string rest) { return {Step::ExpectTagged, std::move(rest)}; }
Script::Step Script::read_line() { return {Step::ReadLine, {}}; }
Script::Step Script::read_bytes(size_t n) { return {Step::ReadBytes, {}, n}; }
Script::Step Script::read_until(std::string marker) { return {Step::ReadUntil, std::move(marker)}; }
Script::Step Script::start_tls() { return {Step::StartTls, {}}; }
Script::Step Script::close() { return {Step::Close, {}}; }
Script::Step Script::wait(std::chrono::milliseconds ms) { return {Step::Wait, {}, size_t(ms.count())}; }

Script::Script(std::vector<Step> steps, Tls tls) : state_(std::make_shared<State>()) {
  State& s = *state_;
  s.steps = std::move(steps);
  s.tls = tls;
  bool needs_tls = tls == Tls::implicit;
  for (const auto& step : s.steps) needs_tls = needs_tls || step.kind == Step::StartTls;
  if (needs_tls) {
    s.ctx = SSL_CTX_new(TLS_server_method());
    if (!s.ctx || SSL_CTX_use_certificate_chain_file(s.ctx, util::env("server_cert").c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(s.ctx, util::env("server_key").c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("rig: cannot load the server certificate");
  }
  s.listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (s.listener < 0 || bind(s.listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 ||
      listen(s.listener, 16) < 0 || getsockname(s.listener, reinterpret_cast<sockaddr*>(&addr), &len) < 0)
    throw std::runtime_error("rig: cannot listen on 127.0.0.1");
  s.port = ntohs(addr.sin_port);
  s.thread = std::thread([st = state_] { st->run(); });
}

Script::~Script() {
  State& s = *state_;
  s.stop = true;
  {
    std::lock_guard<std::mutex> g(s.mu);
    if (s.conn >= 0) shutdown(s.conn, SHUT_RDWR);
  }
  s.thread.join();
}

uint16_t Script::port() const { return state_->port; }

std::string Script::finish(std::chrono::milliseconds timeout) {
  State& s = *state_;
  std::unique_lock<std::mutex> g(s.mu);
  if (!s.cv.wait_for(g, timeout, [&] { return s.done; })) {
    return "script did not finish: waiting at step " + std::to_string(s.step + 1) + " of " +
           std::to_string(s.steps.size());
  }
  return s.failure;
}

std::vector<std::string> Script::received() const {
  std::lock_guard<std::mutex> g(state_->mu);
  return state_->received;
}

int Script::accepted() const {
  std::lock_guard<std::mutex> g(state_->mu);
  return state_->accepted;
}

}  // namespace rig
