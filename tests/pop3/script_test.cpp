#include <gtest/gtest.h>

#include "accounts/account.hpp"
#include "base/error.hpp"
#include "pop3/client.hpp"
#include "rig.hpp"

namespace corvelline::pop3 {
namespace {

using rig::Script;
using Step = Script::Step;

accounts::Account account_on(uint16_t port, accounts::Security security) {
  accounts::Account a;
  a.id = "scripted";
  a.username = "ann";
  a.protocol = accounts::Protocol::pop3;
  a.imap_host = rig::host;
  a.imap_port = port;
  a.incoming_security = security;
  return a;
}

// Server behaviour Dovecot will not produce, and what the client makes of it.
TEST(Pop3Script, ServerRepliesTheClientMustRefuse) {
  rig::trust_test_ca();
  using S = accounts::Security;
  struct Case {
    const char* what;
    S security;
    std::vector<Step> steps;
    std::string error;
    std::vector<std::string> received;  // every line the server read, in order
  };
  const std::vector<Case> cases = {
      {"tls greeting refused", S::tls, {Script::send("-ERR busy\r\n")}, "no greeting from the server: busy", {}},
      {"tls closed before greeting", S::tls, {Script::close()},
       "no greeting from the server: the server closed the connection", {}},
      {"starttls greeting refused", S::starttls, {Script::send("-ERR busy\r\n")},
       "no greeting from the server: -ERR busy", {}},
      {"starttls closed before greeting", S::starttls, {Script::close()}, "no greeting from the server: ", {}},
      {"starttls greeting not UTF-8", S::starttls, {Script::send("+OK caf\xE9\r\n")},
       "no greeting from the server: stream did not contain valid UTF-8", {}},
      {"STLS refused", S::starttls,
       {Script::send("+OK ready\r\n"), Script::expect("STLS"), Script::send("-ERR no TLS\r\n")},
       "the server refused STARTTLS: -ERR no TLS", {"STLS\r\n"}},
      {"data after STLS", S::starttls,
       {Script::send("+OK ready\r\n"), Script::expect("STLS"), Script::send("+OK go\r\n+OK early\r\n")},
       "unexpected data from the server after STARTTLS", {"STLS\r\n"}},
      {"USER refused, PASS never sent", S::tls,
       {Script::send("+OK\r\n"), Script::expect("USER ann"), Script::send("-ERR no such user\r\n"),
        Script::wait(std::chrono::milliseconds(200))},
       "sign-in refused: no such user", {"USER ann\r\n"}},
      {"PASS refused", S::tls,
       {Script::send("+OK\r\n"), Script::expect("USER ann"), Script::send("+OK\r\n"), Script::expect("PASS pw"),
        Script::send("-ERR [AUTH] invalid password\r\n")},
       "sign-in refused: [AUTH] invalid password", {"USER ann\r\n", "PASS pw\r\n"}},
      {"closed after USER", S::tls, {Script::send("+OK\r\n"), Script::expect("USER ann"), Script::close()},
       "sign-in refused: the server closed the connection", {"USER ann\r\n"}},
  };
  for (const auto& c : cases) {
    Script server(c.steps, c.security == S::tls ? Script::Tls::implicit : Script::Tls::none);
    try {
      open(account_on(server.port(), c.security), "pw");
      ADD_FAILURE() << c.what << ": signed in";
    } catch (const Error& e) {
      EXPECT_EQ(err(e), c.error) << c.what;
    }
    server.finish(std::chrono::seconds(2));
    EXPECT_EQ(server.received(), c.received) << c.what;
  }
}

TEST(Pop3Script, ListingAndQuitFailures) {
  rig::trust_test_ca();
  Script server(
      {Script::send("+OK\r\n"), Script::expect("USER ann"), Script::send("+OK\r\n"), Script::expect("PASS pw"),
       Script::send("+OK\r\n"), Script::expect("UIDL"), Script::send("-ERR not supported\r\n"), Script::expect("LIST"),
       Script::send("+OK\r\n1 10\r\n"), Script::close()},
      Script::Tls::implicit);
  Pop pop = open(account_on(server.port(), accounts::Security::tls), "pw");
  try {
    pop.uidl();
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(err(e), "this server does not support UIDL: not supported");
  }
  try {
    pop.sizes();  // the stream ends inside the body: no partial body
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(err(e), "the server closed the connection");
  }
  pop.quit();  // no reply: still no failure
  EXPECT_EQ(server.finish(), "");
}

}  // namespace
}  // namespace corvelline::pop3
