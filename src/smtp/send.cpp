#include "smtp/send.hpp"

#include "accounts/account.hpp"
#include "base/error.hpp"

namespace corvelline::smtp {

Client transport(const accounts::Account& account, const std::string& password) {
  net::Tls tls = with_context("tls error", [&] { return net::tls(account); });
  return Client(account.smtp_host, account.smtp_port, account.smtp_security, std::move(tls), account.username,
                password);
}

void send(const accounts::Account& account, const std::string& password, const Message& message) {
  send_raw(account, password, message.envelope, message.format());
}

void send_raw(const accounts::Account& account, const std::string& password, const Envelope& envelope,
              std::string_view bytes, Outcome* outcome, const std::function<void(Client&)>& tune) {
  Outcome ignored;
  Outcome& said = outcome ? *outcome : ignored;
  said = Outcome::not_taken;
  Client client = transport(account, password);
  if (tune) tune(client);
  try {
    with_context("sending failed", [&] { client.deliver(envelope, bytes, &said); });
  } catch (const Error&) {
    if (said == Outcome::unconfirmed) throw Error(std::string(unconfirmed));
    throw;
  }
}

}  // namespace corvelline::smtp
