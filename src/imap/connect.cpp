#include "imap/connect.hpp"

#include "accounts/account.hpp"
#include "base/error.hpp"
#include "imap/quote.hpp"
#include "net/tcp.hpp"
#include "net/tls.hpp"

namespace corvelline::imap {

namespace {

// Reads the greeting; its content is not examined (OK, PREAUTH and BYE alike).
void greeting(Session& session) {
  try {
    session.read();
  } catch (const Error& e) {
    if (e.message() == "connection lost") throw Error("no greeting from the server");
    throw;
  }
}

void secure(Session& session, const net::Tls& tls, const std::string& host) {
  try {
    session.stream().secure(tls, host);
  } catch (Error& e) {
    throw e.context("secure connection failed");
  }
}

}  // namespace

Session connect(const accounts::Account& account, const std::string& password, const Limits& limits) {
  net::Stream stream = net::tcp(account.imap_host, account.imap_port, limits.reach);
  const net::Tls tls = net::tls(account);
  Session session(std::move(stream));
  session.set_wait(limits.wait);

  if (account.incoming_security == accounts::Security::tls) {
    secure(session, tls, account.imap_host);
    greeting(session);
  } else {
    greeting(session);
    with_context("the server refused STARTTLS", [&] { session.call("STARTTLS"); });
    session.discard_pending();
    secure(session, tls, account.imap_host);
  }

  try {
    const std::string user = quote(account.username);
    const std::string pass = quote(password);
    session.learn(session.call("LOGIN " + user + " " + pass));
  } catch (const Error& e) {
    throw Error("sign-in refused: " + err(e));
  }
  return session;
}

}  // namespace corvelline::imap
