// The POP3 wire client (RFC 1939, STLS from RFC 2595).
//
// A connection is opened by one operation, used for a few commands one at a
// time and closed; it is never pooled. Only USER, PASS, STLS, UIDL, LIST,
// TOP, RETR, DELE and QUIT are ever sent (UIDL and LIST also for one message).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/stream.hpp"
#include "pop3/reader.hpp"

namespace corvelline::accounts {
struct Account;
}

namespace corvelline::pop3 {

using Listing = std::vector<std::pair<uint32_t, std::string>>;

// One open, signed-in POP3 connection. Failures throw `Error`; a stream
// that ends where a reply is due fails with "the server closed the
// connection". Letting a `Pop` go closes the connection without QUIT.
class Pop {
 public:
  Pop(net::Stream stream, Reader reader = {}) : stream_(std::move(stream)), reader_(std::move(reader)) {}

  // Sends `line` with CR LF and reads a single-line reply: the text after
  // "+OK", or the server's text as the error.
  std::string cmd(std::string_view line);
  // Reads a single-line reply.
  std::string status();
  // Reads one reply line, decoded and trimmed at the end.
  std::string line();
  // Reads the multi-line body that follows a positive UIDL, LIST, TOP or
  // RETR reply.
  std::string multi();

  // UIDL; a failure of the command gets "this server does not support UIDL".
  Listing uidl();
  // LIST: message number → size.
  Sizes sizes();
  // "UIDL n": the unique id of message `number`, its exact bytes; none when
  // the server gives none for it (a negative or malformed reply).
  std::optional<std::string> unique_id(uint32_t number);
  // "LIST n": the size of message `number`; none when the server gives none.
  std::optional<uint32_t> size(uint32_t number);

  // QUIT, whatever the outcome, then closes.
  void quit();

 private:
  // Reads more bytes into the reader; false when the stream has ended.
  bool fill();
  // Reads one reply line as received, line break included.
  std::string raw_line();
  // Sends `line` with CR LF and reads a single-line reply: the raw line
  // after "+OK", or none for a negative or any other reply.
  std::optional<std::string> ask(std::string_view line);

  net::Stream stream_;
  Reader reader_;
};

// Connects to the account's incoming server (`imap_host`, `imap_port`),
// secures the connection as `incoming_security` says and signs in with USER
// and PASS. A failed USER or PASS is "sign-in refused: {}", except where the
// answer's response code names another cause: [IN-USE], [LOGIN-DELAY],
// [SYS/TEMP] or [SYS/PERM] fail with what that means, the server's text
// as the cause.
Pop open(const accounts::Account& account, const std::string& password);

}  // namespace corvelline::pop3
