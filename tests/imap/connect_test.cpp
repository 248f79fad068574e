// Signing in: against the rig's Dovecot, and against a scripted server for
// what Dovecot will not do.
#include "imap/connect.hpp"

#include <gtest/gtest.h>

#include "accounts/account.hpp"
#include "base/error.hpp"
#include "failure.hpp"
#include "mailbox/check.hpp"
#include "rig.hpp"

namespace corvelline::imap {
namespace {

using namespace std::chrono_literals;
using S = rig::Script;
using accounts::Security;

using testing::failure;

using testing::starts_with;

class ImapConnect : public ::testing::Test {
 protected:
  void SetUp() override { rig::trust_test_ca(); }

  static accounts::Account account(const std::string& host, uint16_t port, Security security,
                                   const std::string& username = "nobody", bool accept_invalid = false) {
    accounts::Account a;
    a.id = "test";
    a.username = username;
    a.imap_host = host;
    a.imap_port = port;
    a.incoming_security = security;
    a.accept_invalid_certs = accept_invalid;
    return a;
  }
};

TEST_F(ImapConnect, SignsInOnBothPortsAndTheSessionWorks) {
  rig::User user = rig::new_user();
  rig::append(user, "INBOX", "Subject: one\r\n\r\nbody\r\n");
  for (auto [port, security] : {std::pair{rig::imap_tls_port(), Security::tls},
                                std::pair{rig::imap_starttls_port(), Security::starttls}}) {
    Session s = connect(account("localhost", port, security, user.name), user.password);
    EXPECT_TRUE(s.stream().secured());
    EXPECT_EQ(s.select("INBOX").exists, 1u);
    s.logout();
  }
}

// The sign-in outcomes of the Part's table against real servers.
TEST_F(ImapConnect, Failures) {
  rig::User user = rig::new_user();
  const uint16_t tls = rig::imap_tls_port(), starttls = rig::imap_starttls_port();
  const std::string self = rig::self_signed_host(), other = rig::other_host_cert_host();
  struct Case {
    accounts::Account account;
    std::string password;
    std::string expected;  // the whole text, or its start when it ends in "…"
  };
  const Case cases[] = {
      {account("localhost", tls, Security::tls, user.name), "wrong",
       "sign-in refused: no response: [AUTHENTICATIONFAILED] Authentication failed."},
      {account("localhost", starttls, Security::starttls, user.name), "wrong",
       "sign-in refused: no response: [AUTHENTICATIONFAILED] Authentication failed."},
      {account("localhost", starttls, Security::tls, user.name), user.password, "secure connection failed: …"},
      {account(self, tls, Security::tls, user.name), user.password,
       "secure connection failed: certificate verify failed: self-signed certificate"},
      {account(self, starttls, Security::starttls, user.name), user.password,
       "secure connection failed: certificate verify failed: self-signed certificate"},
      {account(other, tls, Security::tls, user.name), user.password,
       "secure connection failed: certificate verify failed: IP address mismatch"},
      {account(self, tls, Security::tls, user.name, true), user.password, "no failure"},
      {account(other, tls, Security::tls, user.name, true), user.password, "no failure"},
      {account("localhost", tls, Security::tls, user.name, true), user.password, "no failure"},
  };
  for (const Case& c : cases) {
    const std::string got = failure([&] { connect(c.account, c.password); });
    const std::string& want = c.expected;
    if (want.size() > 3 && want.compare(want.size() - 3, 3, "…") == 0) {
      EXPECT_TRUE(starts_with(got, want.substr(0, want.size() - 3))) << got;
      EXPECT_GT(got.size(), want.size() - 3) << "the TLS library's text is missing";
    } else {
      EXPECT_EQ(got, want) << c.account.imap_host << ":" << c.account.imap_port;
    }
  }
}

TEST_F(ImapConnect, StarttlsOnTheTlsPortWaitsForAGreetingUntilTheWaitEnds) {
  Limits limits;
  limits.wait = 500ms;
  EXPECT_EQ(failure([&] {
              connect(account("localhost", rig::imap_tls_port(), Security::starttls), "pw", limits);
            }),
            "io: Connection timed out");
}

TEST_F(ImapConnect, ClosedPort) {
  accounts::Account a = account("127.0.0.1", 1, Security::tls);
  EXPECT_EQ(failure([&] { connect(a, "pw"); }), "could not reach 127.0.0.1:1: Connection refused");
}

TEST_F(ImapConnect, GreetingsAreNotExamined) {
  for (std::string greeting : {"* PREAUTH logged in already\r\n", "* BYE too busy\r\n", "* OK ready\r\n"}) {
    S script({S::send(greeting), S::expect_tagged("LOGIN \"u\" \"p\""),
              S::tagged("NO [UNAVAILABLE] not now\r\n")},
             S::Tls::implicit);
    EXPECT_EQ(failure([&] { connect(account("localhost", script.port(), Security::tls, "u"), "p"); }),
              "sign-in refused: no response: [UNAVAILABLE] not now")
        << greeting;
    EXPECT_EQ(script.finish(), "") << greeting;
  }
}

TEST_F(ImapConnect, NoGreeting) {
  S script({S::close()}, S::Tls::implicit);
  EXPECT_EQ(failure([&] { connect(account("localhost", script.port(), Security::tls), "p"); }),
            "no greeting from the server");
  S plain({S::close()});
  EXPECT_EQ(failure([&] { connect(account("localhost", plain.port(), Security::starttls), "p"); }),
            "no greeting from the server");
}

TEST_F(ImapConnect, RefusedStarttlsSendsNoLogin) {
  S script({S::send("* OK hi\r\n"), S::expect_tagged("STARTTLS"), S::tagged("NO [PRIVACYREQUIRED] maybe later\r\n"),
            S::read_line()});
  EXPECT_EQ(failure([&] { connect(account("localhost", script.port(), Security::starttls, "u"), "p"); }),
            "the server refused STARTTLS: no response: [PRIVACYREQUIRED] maybe later");
  script.finish(2s);  // the last read_line finds the connection closed
  for (const std::string& line : script.received()) EXPECT_EQ(line.find("LOGIN"), std::string::npos) << line;
}

TEST_F(ImapConnect, StarttlsAnswerThatEndsTheConnection) {
  S script({S::send("* OK hi\r\n"), S::expect_tagged("STARTTLS"), S::close()});
  EXPECT_EQ(failure([&] { connect(account("localhost", script.port(), Security::starttls, "u"), "p"); }),
            "the server refused STARTTLS: connection lost");
}

// Bytes that follow the STARTTLS answer in the clear are dropped: here they
// would otherwise answer the LOGIN (whose tag is a2) with NO.
TEST_F(ImapConnect, BytesAfterTheStarttlsAnswerAreDropped) {
  S script({S::send("* OK hi\r\n"), S::expect_tagged("STARTTLS"),
            S::tagged("OK begin\r\na2 NO injected before TLS\r\n"), S::start_tls(),
            S::expect_tagged("LOGIN \"u\" \"p\""), S::tagged("OK welcome\r\n")});
  EXPECT_EQ(failure([&] { connect(account("localhost", script.port(), Security::starttls, "u"), "p"); }),
            "no failure");
  EXPECT_EQ(script.finish(), "");
}

TEST_F(ImapConnect, ResponsesSplitAcrossReads) {
  S script({S::send("* OK [CAPA"), S::wait(50ms), S::send("BILITY IMAP4rev1] hi\r"), S::wait(50ms), S::send("\n"),
            S::expect_tagged("LOGIN"), S::send("* CAPABILITY IMAP4rev1 {3}"), S::wait(50ms), S::send("\r\nab"),
            S::wait(50ms), S::send("c\r\n"), S::tagged("O"), S::wait(50ms), S::send("K done\r\n"),
            S::expect_tagged("SELECT \"INBOX\""), S::send("* 7 EXI"), S::wait(50ms), S::send("STS\r\n"),
            S::tagged("OK [READ-WRITE] selected\r\n")},
           S::Tls::implicit);
  Session s = connect(account("localhost", script.port(), Security::tls, "u"), "p");
  EXPECT_EQ(s.select("INBOX").exists, 7u);
  EXPECT_EQ(script.finish(), "");
}

// What LOGIN puts on the wire, and what it refuses to send.
TEST_F(ImapConnect, LoginQuoting) {
  struct Case {
    std::string user, password, wire;  // wire "" = nothing is sent
    std::string failure;
  };
  const Case cases[] = {
      {"ann", "p\"w\\x", "LOGIN \"ann\" \"p\\\"w\\\\x\"\r\n", "no failure"},
      {"ann@example.org", "", "LOGIN \"ann@example.org\" \"\"\r\n", "no failure"},
      {"zoë", "pässwörd", "LOGIN \"zoë\" \"pässwörd\"\r\n", "no failure"},
      {"ann", "line\nfeed", "", "sign-in refused: validate: invalid character in input: '\n'"},
      {"ann", "carriage\rreturn", "", "sign-in refused: validate: invalid character in input: '\r'"},
      {"ann", "cr\r and lf\n", "", "sign-in refused: validate: invalid character in input: '\n'"},
      {"bad\ruser", "bad\npassword", "", "sign-in refused: validate: invalid character in input: '\r'"},
      {"ann", std::string("nul\0byte", 8), "",
       std::string("sign-in refused: validate: invalid character in input: '") + '\0' + "'"},
  };
  for (const Case& c : cases) {
    std::vector<S::Step> steps{S::send("* OK hi\r\n")};
    if (c.wire.empty()) {
      steps.push_back(S::read_line());
    } else {
      steps.push_back(S::expect_tagged("LOGIN "));
      steps.push_back(S::tagged("OK in\r\n"));
    }
    S script(steps, S::Tls::implicit);
    EXPECT_EQ(failure([&] { connect(account("localhost", script.port(), Security::tls, c.user), c.password); }),
              c.failure);
    script.finish(c.wire.empty() ? 2s : 20s);
    const auto received = script.received();
    if (c.wire.empty()) {
      EXPECT_TRUE(received.empty()) << received.front();
    } else {
      ASSERT_EQ(received.size(), 1u);
      EXPECT_EQ(received[0].substr(received[0].find(' ') + 1), c.wire);
    }
  }
}

TEST_F(ImapConnect, CheckSignsInAndLeavesNothingOpen) {
  rig::User user = rig::new_user();
  accounts::Account a = account("localhost", rig::imap_tls_port(), Security::tls, user.name);
  EXPECT_EQ(failure([&] { mailbox::check(a, user.password); }), "no failure");
  for (int i = 0; i < 100 && rig::connections(user) > 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(rig::connections(user), 0);
  EXPECT_EQ(failure([&] { mailbox::check(a, "wrong"); }),
            "sign-in refused: no response: [AUTHENTICATIONFAILED] Authentication failed.");
}

TEST_F(ImapConnect, CheckIgnoresALogoutThatIsNeverAnswered) {
  S script({S::send("* OK hi\r\n"), S::expect_tagged("LOGIN"), S::tagged("OK in\r\n"), S::expect_tagged("LOGOUT"),
            S::wait(20s)},
           S::Tls::implicit);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(failure([&] { mailbox::check(account("localhost", script.port(), Security::tls, "u"), "p"); }), "no failure");
  EXPECT_LT(std::chrono::steady_clock::now() - start, logout_wait + 5s);
}

TEST_F(ImapConnect, CheckOfAPop3AccountSpeaksPop3) {
  rig::User user = rig::new_user();
  accounts::Account a = account("localhost", rig::pop3_tls_port(), Security::tls, user.name);
  a.protocol = accounts::Protocol::pop3;
  EXPECT_EQ(failure([&] { mailbox::check(a, user.password); }), "no failure");
  a.imap_port = rig::imap_tls_port();  // an IMAP server does not answer POP3
  EXPECT_NE(failure([&] { mailbox::check(a, user.password); }), "no failure");
}

}  // namespace
}  // namespace corvelline::imap
