#include "proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/text.hpp"
#include "rig.hpp"
#include "rig_util.hpp"

namespace corvelline::testing {

namespace {

int listen_loopback(uint16_t& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || listen(fd, 16) < 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) < 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  port = ntohs(addr.sin_port);
  return fd;
}

int connect_loopback(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

bool write_all(SSL* ssl, std::string_view bytes) {
  while (!bytes.empty()) {
    int n = SSL_write(ssl, bytes.data(), int(bytes.size()));
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

// Takes connections on 127.0.0.1 (a free port) and serves each on a thread
// of its own; `serve` owns the connection's socket and returns once `stop`
// is set. Destroying it stops and waits for them all.
class Acceptor {
 public:
  using Serve = std::function<void(int fd, const std::atomic<bool>& stop)>;
  explicit Acceptor(Serve serve) : serve_(std::move(serve)), listener_(listen_loopback(port_)) {
    thread_ = std::thread([this] { accept_loop(); });
  }
  ~Acceptor() {
    stop_ = true;
    thread_.join();
    for (auto& t : served_) t.join();
    close(listener_);
  }
  Acceptor(const Acceptor&) = delete;
  Acceptor& operator=(const Acceptor&) = delete;
  uint16_t port() const { return port_; }

 private:
  void accept_loop() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      served_.emplace_back([this, fd] { serve_(fd, stop_); });
    }
  }

  Serve serve_;
  uint16_t port_ = 0;
  int listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<std::thread> served_;
};

}  // namespace

struct Proxy::State {
  Answer answer;
  Rewrite rewrite;
  SSL_CTX* server_ctx = nullptr;
  SSL_CTX* client_ctx = nullptr;
  std::unique_ptr<Acceptor> acceptor;

  ~State() {
    if (server_ctx) SSL_CTX_free(server_ctx);
    if (client_ctx) SSL_CTX_free(client_ctx);
  }

  void relay(int client_fd, const std::atomic<bool>& stop) {
    int server_fd = connect_loopback(rig::imap_tls_port());
    SSL* client = SSL_new(server_ctx);
    SSL* server = SSL_new(client_ctx);
    SSL_set_fd(client, client_fd);
    if (server_fd >= 0) SSL_set_fd(server, server_fd);
    if (server_fd >= 0 && SSL_accept(client) == 1 && SSL_connect(server) == 1)
      pump(client, client_fd, server, server_fd, stop);
    SSL_free(client);
    SSL_free(server);
    close(client_fd);
    if (server_fd >= 0) close(server_fd);
  }

  // The server bytes in `from` that make whole lines, each line rewritten
  // and the bytes of its literals as they are; the rest stays in `from`.
  std::string rewritten(std::string& from, size_t& literal_left) {
    std::string out;
    for (;;) {
      if (literal_left > 0) {
        const size_t n = std::min(literal_left, from.size());
        out.append(from, 0, n);
        from.erase(0, n);
        literal_left -= n;
        if (literal_left > 0) return out;
      }
      const size_t end = from.find("\r\n");
      if (end == std::string::npos) return out;
      const std::string line = from.substr(0, end);
      from.erase(0, end + 2);
      const size_t open = line.rfind('{');
      if (!line.empty() && line.back() == '}' && open != std::string::npos) {
        const std::string digits = line.substr(open + 1, line.size() - open - 2);
        if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos)
          literal_left = std::stoul(digits);
      }
      out += rewrite(line) + "\r\n";
    }
  }

  void pump(SSL* client, int client_fd, SSL* server, int server_fd, const std::atomic<bool>& stop) {
    std::string pending;  // client bytes not yet a whole line
    std::string from_server;  // server bytes not yet a whole line, when rewriting
    size_t literal_left = 0;
    char buf[16384];
    while (!stop) {
      pollfd p[2] = {{client_fd, POLLIN, 0}, {server_fd, POLLIN, 0}};
      bool ready = SSL_pending(client) > 0 || SSL_pending(server) > 0;
      if (!ready && poll(p, 2, 100) <= 0) continue;
      if (SSL_pending(client) > 0 || (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        int n = SSL_read(client, buf, sizeof buf);
        if (n <= 0) return;
        pending.append(buf, size_t(n));
        for (size_t end; (end = pending.find("\r\n")) != std::string::npos;) {
          std::string line = pending.substr(0, end);
          pending.erase(0, end + 2);
          size_t space = line.find(' ');
          std::string tag = line.substr(0, space);
          std::string_view command = space == std::string::npos ? "" : std::string_view(line).substr(space + 1);
          if (auto reply = answer(command)) {
            const size_t last = reply->rfind("\r\n");
            const size_t status = last == std::string::npos ? 0 : last + 2;
            if (!write_all(client, reply->substr(0, status) + tag + " " + reply->substr(status) + "\r\n")) return;
          } else if (!write_all(server, line + "\r\n")) {
            return;
          }
        }
      }
      if (SSL_pending(server) > 0 || (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
        int n = SSL_read(server, buf, sizeof buf);
        if (n <= 0) return;
        if (rewrite) {
          from_server.append(buf, size_t(n));
          if (!write_all(client, rewritten(from_server, literal_left))) return;
        } else if (!write_all(client, std::string_view(buf, size_t(n)))) {
          return;
        }
      }
    }
  }
};

Proxy::Proxy(Answer answer, Rewrite rewrite) : state_(std::make_shared<State>()) {
  State& s = *state_;
  s.answer = std::move(answer);
  s.rewrite = std::move(rewrite);
  s.server_ctx = SSL_CTX_new(TLS_server_method());
  s.client_ctx = SSL_CTX_new(TLS_client_method());
  if (!s.server_ctx || !s.client_ctx ||
      SSL_CTX_use_certificate_chain_file(s.server_ctx, rig::util::env("server_cert").c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(s.server_ctx, rig::util::env("server_key").c_str(), SSL_FILETYPE_PEM) != 1)
    throw std::runtime_error("proxy: cannot load the server certificate");
  SSL_CTX_set_verify(s.client_ctx, SSL_VERIFY_NONE, nullptr);
  s.acceptor = std::make_unique<Acceptor>([&s](int fd, const std::atomic<bool>& stop) { s.relay(fd, stop); });
}

Proxy::~Proxy() { state_->acceptor.reset(); }

uint16_t Proxy::port() const { return state_->acceptor->port(); }

struct Relay::State {
  uint16_t server_port = 0;
  std::atomic<bool> held{false};
  std::atomic<bool> is_down{false};
  std::atomic<unsigned> cuts{0};
  std::atomic<uint64_t> from_server{0}, from_client{0};
  std::atomic<uint64_t> rate{0}, cut_at{0};
  std::unique_ptr<Acceptor> acceptor;

  void relay(int client_fd, const std::atomic<bool>& stop) {
    const unsigned cut_at_start = cuts;
    if (is_down) {
      close(client_fd);
      return;
    }
    // A slow link holds little: what the client has written is mostly on
    // its way, as over a real uplink, not waiting here.
    if (rate) {
      const int small = 16 * 1024;
      setsockopt(client_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    int server_fd = connect_loopback(server_port);
    char buf[16384];
    // What this connection has passed of the client's bytes, and how many
    // more it may pass now at the set rate (a tenth of a second's worth at
    // most, gathered while the client sends nothing).
    uint64_t passed = 0;
    double credit = 0;
    auto last = std::chrono::steady_clock::now();
    // Client bytes always go on, at the set rate; server bytes only while
    // not held (they wait in the socket meanwhile).
    while (server_fd >= 0 && !stop && cuts == cut_at_start) {
      const uint64_t per_second = rate;
      const auto now = std::chrono::steady_clock::now();
      credit = std::min(credit + double(per_second) * std::chrono::duration<double>(now - last).count(),
                        std::max(double(per_second) / 10, double(sizeof buf)));
      last = now;
      size_t room = per_second ? std::min(sizeof buf, size_t(credit)) : sizeof buf;
      const bool may_read = room > 0;
      pollfd p[2] = {{client_fd, short(may_read ? POLLIN : 0), 0}, {server_fd, short(held ? 0 : POLLIN), 0}};
      if (poll(p, 2, may_read ? 50 : 5) <= 0) continue;
      if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t n = read(client_fd, buf, room);
        if (n <= 0 || !send_all(server_fd, std::string_view(buf, size_t(n)))) break;
        from_client += uint64_t(n);
        passed += uint64_t(n);
        if (per_second) credit -= double(n);
        if (cut_at && passed >= cut_at) break;
      }
      if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t n = read(server_fd, buf, sizeof buf);
        if (n <= 0 || !send_all(client_fd, std::string_view(buf, size_t(n)))) break;
        from_server += uint64_t(n);
      }
    }
    close(client_fd);
    if (server_fd >= 0) close(server_fd);
  }

  static bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(size_t(n));
    }
    return true;
  }
};

Relay::Relay(uint16_t server_port) : state_(std::make_shared<State>()) {
  State& s = *state_;
  s.server_port = server_port;
  s.acceptor = std::make_unique<Acceptor>([&s](int fd, const std::atomic<bool>& stop) { s.relay(fd, stop); });
}

Relay::~Relay() { state_->acceptor.reset(); }

uint16_t Relay::port() const { return state_->acceptor->port(); }
void Relay::hold() { state_->held = true; }
void Relay::release() { state_->held = false; }
void Relay::cut() { ++state_->cuts; }
uint64_t Relay::bytes_from_server() const { return state_->from_server; }
uint64_t Relay::bytes_from_client() const { return state_->from_client; }
void Relay::limit(uint64_t bytes_per_second) { state_->rate = bytes_per_second; }
void Relay::cut_after(uint64_t bytes) { state_->cut_at = bytes; }
void Relay::down() {
  state_->is_down = true;
  cut();
}
void Relay::up() { state_->is_down = false; }

Proxy::Answer refuse(std::string prefix, std::string reply) {
  return [prefix = std::move(prefix), reply = std::move(reply)](std::string_view command) -> std::optional<std::string> {
    if (command.size() >= prefix.size() && text::iequals_ascii(command.substr(0, prefix.size()), prefix))
      return reply;
    return std::nullopt;
  };
}

Proxy::Answer unknown_commands_of(std::vector<std::string> names) {
  return [names = std::move(names)](std::string_view command) -> std::optional<std::string> {
    for (const auto& n : names) {
      const std::string_view prefix = text::iequals_ascii(n, "MOVE") ? "UID MOVE " : "UID EXPUNGE ";
      if (command.size() >= prefix.size() && text::iequals_ascii(command.substr(0, prefix.size()), prefix))
        return "BAD Unknown command";
    }
    return std::nullopt;
  };
}

Proxy::Rewrite without_capabilities(std::vector<std::string> names) {
  // Without UIDPLUS the server names no copies and no appended messages.
  bool uidplus = false;
  for (const auto& n : names) uidplus = uidplus || text::iequals_ascii(n, "UIDPLUS");
  auto drop_codes = [uidplus](std::string line) {
    if (!uidplus) return line;
    for (const char* code : {"[COPYUID ", "[APPENDUID "}) {
      const size_t at = line.find(code);
      const size_t end = at == std::string::npos ? at : line.find(']', at);
      if (end != std::string::npos) line.erase(at, end + 1 - at + (end + 1 < line.size() && line[end + 1] == ' '));
    }
    return line;
  };
  return [names = std::move(names), drop_codes](std::string_view line) -> std::string {
    const size_t at = line.find("CAPABILITY ");
    if (at == std::string_view::npos) return drop_codes(std::string(line));
    std::string out(line.substr(0, at));
    const size_t end = std::min(line.find(']', at), line.size());
    std::string_view list = line.substr(at, end - at);
    for (size_t from = 0; from < list.size();) {
      const size_t space = std::min(list.find(' ', from), list.size());
      const std::string_view word = list.substr(from, space - from);
      bool dropped = false;
      for (const auto& n : names) dropped = dropped || text::iequals_ascii(word, n);
      if (!dropped) out.append(out.size() > at ? " " : "").append(word);
      from = space + 1;
    }
    return out.append(line.substr(end));
  };
}

}  // namespace corvelline::testing
