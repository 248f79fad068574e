// Delivering outgoing mail through an account's SMTP submission server.
#pragma once

#include <string>
#include <string_view>

#include "smtp/client.hpp"
#include "smtp/message.hpp"

namespace corvelline::accounts {
struct Account;
}

namespace corvelline::smtp {

// The account's client: `smtp_host` and `smtp_port` as stored, TLS from the
// first byte ("tls") or after STARTTLS ("starttls"), certificate and host
// name checked unless `accept_invalid_certs`, sign-in as `username` with
// `password`. Opens no connection. Throws `Error` "tls error" over the TLS
// library's text when the TLS settings cannot be made.
Client transport(const accounts::Account& account, const std::string& password);

// Formats `message` and delivers it to its envelope on a new connection.
// Throws the error of `transport` unchanged, or "sending failed" over the
// client's error (`Client::deliver`).
void send(const accounts::Account& account, const std::string& password, const Message& message);

// Delivers `bytes` as they are to `envelope`; errors as `send`. On failure
// `*unsure`, when given, tells whether the server may have taken the
// message all the same (`Client::deliver`).
void send_raw(const accounts::Account& account, const std::string& password, const Envelope& envelope,
              std::string_view bytes, bool* unsure = nullptr);

}  // namespace corvelline::smtp
