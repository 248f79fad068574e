// A connected byte stream to a server: plain TCP that can be secured with TLS
// in place (TLS from the first byte, or after STARTTLS / STLS).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>

namespace corvelline::net {

class Tls;

// How long one wait for the server may last unless a caller sets another.
inline constexpr std::chrono::milliseconds default_wait = std::chrono::seconds(60);

// Owns the socket and, once secured, the TLS session on it. Move-only.
//
// Every read, write and handshake waits at most `wait()` for the server
// (each wait, not the whole call). Failures throw `Error` whose message is
// the root cause only, for the caller to put under its own description:
// the system's text ("Connection reset by peer"; "Connection timed out" when
// a wait passes its limit), or, once secured, the TLS library's text.
// Writing to a connection the server closed never raises SIGPIPE.
class Stream {
 public:
  Stream();  // not connected
  explicit Stream(int fd);  // adopts a connected socket (made non-blocking)
  Stream(Stream&&) noexcept;
  Stream& operator=(Stream&&) noexcept;
  ~Stream();

  // Reads at least one byte into `buf`, at most `size`; 0 means the server
  // ended the connection (a TLS connection closed without close_notify counts
  // as ended, as the protocols above frame their own data).
  size_t read(char* buf, size_t size);

  // Writes all of `bytes`.
  void write(std::string_view bytes);

  // Starts TLS on the connected socket and completes the handshake, sending
  // `host` as server name unless it is an IP address literal and checking
  // the certificate as `tls` says; a name in Unicode goes to both as its
  // A-labels (`domain::ascii`; "not a valid host name" when IDNA refuses it). Bytes already read are not replayed: the
  // caller drops whatever it had buffered from the plain stream.
  void secure(const Tls& tls, std::string_view host);

  bool secured() const;
  bool is_open() const;

  // Limit of each wait for the server; zero or negative means no limit.
  void set_wait(std::chrono::milliseconds limit);
  std::chrono::milliseconds wait() const;

  // Closes at once: sends nothing (no TLS close_notify) and does not wait.
  void close();

  struct State;  // the socket, the TLS session and the wait

 private:
  std::unique_ptr<State> s_;
};

}  // namespace corvelline::net
