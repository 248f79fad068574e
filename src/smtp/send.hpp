// Delivering outgoing mail through an account's SMTP submission server.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "parse/summary.hpp"
#include "smtp/client.hpp"
#include "smtp/message.hpp"

namespace corvelline::accounts {
struct Account;
}

namespace corvelline::smtp {

// What the user is told of a delivery whose outcome is not known
// (`Outcome::unconfirmed`): nothing should send the message again by itself.
inline constexpr std::string_view unconfirmed = parse::may_have_been_delivered;

// The account's client: `smtp_host` and `smtp_port` as stored, TLS from the
// first byte ("tls") or after STARTTLS ("starttls"), certificate and host
// name checked unless `accept_invalid_certs`, sign-in as `username` with
// `password`. Opens no connection. Throws `Error` "tls error" over the TLS
// library's text when the TLS settings cannot be made.
Client transport(const accounts::Account& account, const std::string& password);

// Formats `message` and delivers it to its envelope on a new connection.
// Throws the error of `transport` unchanged; `unconfirmed` when the server
// may have taken the message (`Outcome::unconfirmed`), so that the user is
// asked to check, not to send it again; else "sending failed" over the
// client's error (`Client::deliver`).
void send(const accounts::Account& account, const std::string& password, const Message& message);

// Delivers `bytes` as they are to `envelope`; errors as `send`. On failure
// `*outcome`, when given, tells what became of the message
// (`Client::deliver`). `tune`, when given, sets the account's client up
// further before it connects (its waits and calls: `Client`).
void send_raw(const accounts::Account& account, const std::string& password, const Envelope& envelope,
              std::string_view bytes, Outcome* outcome = nullptr, const std::function<void(Client&)>& tune = {});

}  // namespace corvelline::smtp
