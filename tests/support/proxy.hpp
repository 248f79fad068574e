// Proxies in front of the rig's servers.
//
// Proxy: a TLS proxy on 127.0.0.1 in front of the rig's Dovecot that
// answers some commands itself, for servers that lack an extension or
// refuse a command.
// Client lines pass through unless `answer` has something to say for the
// command (the line after its tag, without CRLF); then "<tag> <answer>" goes
// back to the client and Dovecot never sees the line. An answer may begin
// with untagged lines, each ending in CRLF ("* CAPABILITY IMAP4rev1\r\nOK
// done"); they go back before the tagged line. Server bytes pass
// through unchanged, unless `rewrite` is given: then each line the server
// sends (without CRLF; the bytes of its literals pass as they are) goes to
// the client as `rewrite` returns it. Commands with literals are passed
// on, never answered.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvelline::testing {

class Proxy {
 public:
  using Answer = std::function<std::optional<std::string>(std::string_view command)>;
  using Rewrite = std::function<std::string(std::string_view line)>;
  explicit Proxy(Answer answer, Rewrite rewrite = {});
  ~Proxy();
  Proxy(const Proxy&) = delete;
  Proxy& operator=(const Proxy&) = delete;

  uint16_t port() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// An `Answer` that refuses commands starting with `prefix` (ASCII case
// ignored) with `reply` ("NO [CANNOT] not here").
Proxy::Answer refuse(std::string prefix, std::string reply);

// An `Answer` for a server without the capabilities `names` ("MOVE",
// "UIDPLUS"): their commands (UID MOVE, UID EXPUNGE) are unknown there.
Proxy::Answer unknown_commands_of(std::vector<std::string> names);

// A `Rewrite` for a server without the capabilities `names` ("MOVE",
// "UIDPLUS"): they leave every CAPABILITY response and response code; without
// UIDPLUS the COPYUID and APPENDUID codes go too.
Proxy::Rewrite without_capabilities(std::vector<std::string> names);

// A TCP relay on 127.0.0.1 in front of a server on loopback (one of the
// rig's), for a server that is slow to answer when the test says, or a
// slow or failing link: the bytes pass both ways unchanged (TLS from end to
// end), but while the relay is held, what the server sends waits in it; the
// client's bytes pass at the rate the test sets, and a connection may end
// after so many of them.
class Relay {
 public:
  explicit Relay(uint16_t server_port);
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  uint16_t port() const;
  // From now on the server's bytes wait.
  void hold();
  // They go on, the ones that waited first.
  void release();
  // From now on the client's bytes pass at most `bytes_per_second` on each
  // connection (0: as fast as they come), as over a slow uplink; a
  // connection made while a rate is set also takes in few at a time.
  void limit(uint64_t bytes_per_second);
  // From now on each connection ends once it has passed `bytes` of the
  // client's (0: never), as a link that drops long uploads.
  void cut_after(uint64_t bytes);
  // Ends every connection open now; those that come later are relayed.
  void cut();
  // The bytes relayed so far each way, on every connection (TLS records
  // included where the ends speak TLS).
  uint64_t bytes_from_server() const;
  uint64_t bytes_from_client() const;
  // From now on, as a server that is down: every connection open now ends,
  // and each new one is closed at once, before the server says anything.
  void down();
  // Connections are relayed again.
  void up();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace corvelline::testing
