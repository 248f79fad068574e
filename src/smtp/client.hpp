// Our SMTP submission client (RFC 5321, RFC 3207 STARTTLS, RFC 4954 AUTH).
// One delivery per connection: connect, greeting, EHLO, STARTTLS when asked
// for, AUTH PLAIN or LOGIN, MAIL, RCPT, DATA, QUIT.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "accounts/account.hpp"
#include "net/tls.hpp"
#include "smtp/message.hpp"

namespace corvelline::smtp {

// What a failed delivery tells of the message.
enum class Outcome {
  // Not taken; the same delivery may work later: the connection, the
  // sign-in, a 4xx reply, a wait that ran out before the end of the data
  // went out.
  not_taken,
  // Not taken, and never will be as it stands: a 5xx reply once signed in
  // (to MAIL, RCPT, DATA or the end of the data), or an envelope or message
  // this server cannot carry.
  refused,
  // The end of the data went out and no reply to it was read: the server
  // may have taken the message (RFC 5321 section 4.1.1.4).
  unconfirmed,
};

class Client {
 public:
  Client(std::string host, uint16_t port, accounts::Security security, net::Tls tls, std::string user, std::string password);

  // Opens a connection, delivers `bytes` (a complete message; dot-stuffed
  // here, with any lone CR or LF sent as CR LF) to `envelope`, sends QUIT
  // and closes. Throws `Error` whose chain is one of
  //   "permanent error ({code})" / "transient error ({code})": reply text
  //   "Connection error": cause   (connecting, or a TLS handshake)
  //   "network error": cause      (a read or write failed or timed out)
  //   "internal client error": "STARTTLS is not supported on this server",
  //     "No compatible authentication mechanism was found", "Unexpected
  //     number of challenges", "Envelope contains non-ascii chars but server
  //     does not support SMTPUTF8: {address}", "Message contains non-ascii
  //     chars but server does not support 8BITMIME", "envelope address
  //     contains characters that cannot be sent: {address}" (one that is no
  //     SMTP path, `envelope_address`)
  //   "response error": cause     (a reply that cannot be read)
  // A refused MAIL or RCPT has the address in front: "the server refused
  // the sender {address}" or "the server refused {address}".
  // On failure `*outcome`, when given, tells what became of the message.
  void deliver(const Envelope& envelope, std::string_view bytes, Outcome* outcome = nullptr) const;

  // The name sent with EHLO: the machine's host name, or "[127.0.0.1]" when
  // it is not a plain printable name.
  const std::string& hello() const { return hello_; }

  // How long each wait for a reply may last (the whole reply), and the
  // wait for the reply to the end of the message data (RFC 5321 section
  // 4.5.3.2.6 suggests 10 minutes). Connecting takes at most 60 seconds per
  // address.
  std::chrono::milliseconds reply_wait = std::chrono::seconds(60);
  std::chrono::milliseconds data_end_wait = std::chrono::minutes(10);
  // When above zero, the whole delivery, from connecting to the reply to
  // the end of the data, ends within this: every wait is cut to what is
  // left of it; a delivery that runs out fails with "timed out reaching"
  // while connecting, else with "network error" and "Connection timed out".
  std::chrono::milliseconds limit{0};
  // When set, called once the server has said to go on with the message
  // data (354), just before the first of it goes out: from then on a
  // failure has cost the sending of some or all of the message.
  std::function<void()> before_data;
  // When set, called once everything of the message but the end of its
  // data has gone out, just before that end: from then on the server may
  // take the message. A throw from it ends the delivery there, the message
  // not taken, and fails it with what was thrown.
  std::function<void()> before_end;

 private:
  std::string host_;
  uint16_t port_;
  accounts::Security security_;
  net::Tls tls_;
  std::string user_;
  std::string password_;
  std::string hello_;
};

// The bytes sent after DATA: lines starting with "." get one more
// (RFC 5321 section 4.5.2), every line ends in CR LF, then ".\r\n".
// `dot_stuff` hands them to `out` in pieces of about 64 KiB, so that a
// message is never held twice.
void dot_stuff(std::string_view bytes, const std::function<void(std::string_view)>& out);
std::string dot_stuffed(std::string_view bytes);

}  // namespace corvelline::smtp
