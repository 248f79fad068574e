// Signing in to an account's IMAP server.
#pragma once

#include <string>

#include "imap/session.hpp"
#include "net/tcp.hpp"

namespace corvelline::accounts {
struct Account;
}

namespace corvelline::imap {

// Connects to `imap_host`:`imap_port` (net::tcp), secures the connection as
// `incoming_security` says (TLS from the first byte, or STARTTLS after the
// greeting) and signs in with LOGIN `username` `password`. Before the
// session is handed out only STARTTLS and LOGIN are sent; the capabilities
// the LOGIN answer names are kept (`Session::learn`). Throws `Error`:
// - net::tcp's "could not reach {}:{}" / "timed out reaching {}:{}";
// - the TLS library's text when the TLS settings cannot be made;
// - "no greeting from the server" when the connection ends before any
//   response, or the reading failure's own text;
// - "the server refused STARTTLS" with the client's description as cause;
// - "secure connection failed" with the TLS library's text as cause;
// - "sign-in refused: {}" (one message) with the client's description.
// `limits` are the time limits of reaching the server and of each wait after.
struct Limits {
  net::Reach reach = net::incoming;
  std::chrono::milliseconds wait = imap::wait;
};
Session connect(const accounts::Account& account, const std::string& password, const Limits& limits = {});

}  // namespace corvelline::imap
