// The client against the rig's aiosmtpd servers, and against scripted
// servers for what a real one will not do (stalling, odd challenges).
#include <gtest/gtest.h>
#include <unistd.h>

#include "accounts/account.hpp"
#include "base/error.hpp"
#include "rig.hpp"
#include "smtp/base64.hpp"
#include "smtp/message.hpp"
#include "smtp/send.hpp"

namespace corvelline::smtp {
namespace {

using accounts::Security;

accounts::Account account(const rig::User& u, const rig::SmtpServer& server) {
  accounts::Account a;
  a.id = "test";
  a.name = "Test Sender";
  a.email = u.name + "@example.com";
  a.username = u.name;
  a.smtp_host = rig::host;
  a.smtp_port = server.port;
  a.smtp_security = server.implicit_tls ? Security::tls : Security::starttls;
  return a;
}

Draft draft(std::vector<std::string> to) {
  Draft d;
  d.to = std::move(to);
  d.subject = "Rig test";
  d.text = "Hello,\n.\n..two dots\n.\nbye\n";
  d.html = "<p>Hello</p>";
  return d;
}

std::string send_error(const accounts::Account& a, const std::string& password, const Message& m) {
  try {
    send(a, password, m);
  } catch (const Error& e) {
    return err(e);
  }
  return "(sent)";
}

class Delivery : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { rig::trust_test_ca(); }
};

TEST_F(Delivery, DeliversInEveryModeWithTheEnvelopeAndExactBytes) {
  struct Mode {
    const char* name;
    rig::SmtpServer server;
  } modes[] = {
      {"implicit TLS", rig::smtp_tls()},
      {"STARTTLS", rig::smtp_starttls()},
      {"LOGIN only", rig::smtp_login_only()},
  };
  for (const auto& mode : modes) {
    auto u = rig::new_user();
    auto a = account(u, mode.server);
    Draft d = draft({"Bob <bob@example.com>", "carol@example.com"});
    d.cc = {"dave@example.com"};
    d.bcc = {"erin@example.com", "bob@example.com"};
    Message m = build(a, d);
    send(a, u.password, m);

    auto got = rig::wait_deliveries(u.name);
    ASSERT_EQ(got.size(), 1u) << mode.name;
    EXPECT_EQ(got[0].port, mode.server.port);
    EXPECT_EQ(got[0].auth_user, u.name) << mode.name;
    EXPECT_EQ(got[0].mail_from, a.email);
    EXPECT_EQ(got[0].rcpts, (std::vector<std::string>{"bob@example.com", "carol@example.com", "dave@example.com",
                                                      "erin@example.com", "bob@example.com"}));
    EXPECT_EQ(got[0].data, m.format()) << mode.name;
    EXPECT_EQ(got[0].data.find("erin@"), std::string::npos);
  }
}

// A message of many 64 KiB pieces, with lines that begin with dots on both
// sides of piece ends, arrives byte for byte.
TEST_F(Delivery, LargeMessageArrivesWhole) {
  auto u = rig::new_user();
  auto a = account(u, rig::smtp_starttls());
  std::string text;
  while (text.size() < 300 * 1024) text += ".\n..x\nline " + std::to_string(text.size()) + "\n";
  Draft d = draft({"bob@example.com"});
  d.text = text;
  std::string bytes;
  for (size_t i = 0; i < 600 * 1024; ++i) bytes += static_cast<char>(i * 7919 % 251);
  d.attachments = {{"big.bin", "application/octet-stream", base64(bytes)}};
  Message m = build(a, d);
  send(a, u.password, m);
  auto got = rig::wait_deliveries(u.name);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].data == m.format());
}

TEST_F(Delivery, RefusalsBecomeTheClientsTexts) {
  auto u = rig::new_user();
  Message m = build(account(u, rig::smtp_tls()), draft({"bob@example.com"}));

  auto wrong = account(u, rig::smtp_tls());
  EXPECT_EQ(send_error(wrong, "not-the-password", m).rfind("sending failed: permanent error (535): ", 0), 0u)
      << send_error(wrong, "not-the-password", m);

  auto plain = account(u, rig::smtp_plain_no_starttls());
  plain.smtp_security = Security::starttls;
  EXPECT_EQ(send_error(plain, u.password, m),
            "sending failed: internal client error: STARTTLS is not supported on this server");

  auto no_auth = account(u, rig::smtp_no_auth());
  EXPECT_EQ(send_error(no_auth, u.password, m),
            "sending failed: internal client error: No compatible authentication mechanism was found");

  // A refused recipient is named: among many the user could not tell which.
  Message refused = build(wrong, draft({"bob@example.com", "nobody@refused.example", "carol@example.com"}));
  EXPECT_EQ(send_error(account(u, rig::smtp_starttls()), u.password, refused),
            "sending failed: the server refused nobody@refused.example: permanent error (550): 5.1.1 recipient refused");

  auto closed = account(u, rig::smtp_tls());
  closed.smtp_host = "127.0.0.1";
  closed.smtp_port = 1;
  EXPECT_EQ(send_error(closed, u.password, m), "sending failed: Connection error: Connection refused");

  EXPECT_TRUE(rig::deliveries(u.name).empty());
}

TEST_F(Delivery, SelfSignedCertificateOnlyWithLeniency) {
  auto u = rig::new_user();
  auto a = account(u, rig::smtp_self_signed());
  Message m = build(a, draft({"bob@example.com"}));
  std::string e = send_error(a, u.password, m);
  EXPECT_EQ(e.rfind("sending failed: Connection error: ", 0), 0u) << e;
  EXPECT_NE(e.find("certificate"), std::string::npos) << e;
  EXPECT_TRUE(rig::deliveries(u.name).empty());

  a.accept_invalid_certs = true;
  send(a, u.password, m);
  EXPECT_EQ(rig::wait_deliveries(u.name).size(), 1u);
}

TEST_F(Delivery, WrongSecurityModeFailsWithoutHanging) {
  auto u = rig::new_user();
  // Plain text to a TLS port: the server waits for a handshake, the client
  // for a greeting; the bounded wait ends it.
  auto a = account(u, rig::smtp_tls());
  a.smtp_security = Security::starttls;
  Client client = transport(a, u.password);
  client.reply_wait = std::chrono::seconds(2);
  Message m = build(a, draft({"bob@example.com"}));
  try {
    client.deliver(m.envelope, m.format());
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(err(e), "network error: Connection timed out");
  }
  // TLS to a plain port: the handshake fails.
  auto b = account(u, rig::smtp_starttls());
  b.smtp_security = Security::tls;
  std::string e = send_error(b, u.password, m);
  EXPECT_EQ(e.rfind("sending failed: Connection error: ", 0), 0u) << e;
}

// The client of an account on a scripted server (implicit TLS).
Client scripted_client(const rig::Script& server) {
  accounts::Account a;
  a.smtp_host = "127.0.0.1";
  a.smtp_port = server.port();
  a.smtp_security = Security::tls;
  a.username = "user";
  return transport(a, "pass");
}

// Delivers through a scripted server; a script that did not play to its end
// is reported after the result unless the client is expected to cut it short.
std::string deliver_error(rig::Script& server, std::function<void(Client&)> tune = {},
                          std::string bytes = "Subject: x\r\n\r\nbody\r\n",
                          Envelope envelope = {"a@example.com", {"b@example.com"}}, bool cut_short = false,
                          Outcome* outcome = nullptr) {
  Client client = scripted_client(server);
  if (tune) tune(client);
  std::string result = "(sent)";
  try {
    client.deliver(envelope, bytes, outcome);
  } catch (const Error& e) {
    result = err(e);
  }
  std::string script = server.finish();
  if (!script.empty() && !cut_short) result += " [script: " + script + "]";
  return result;
}

using S = rig::Script;
using Steps = std::vector<S::Step>;

Steps signed_in(std::string extensions = "250 AUTH PLAIN\r\n") {
  return {S::send("220 hi\r\n"), S::expect("EHLO "), S::send("250-hi\r\n" + extensions), S::expect("AUTH PLAIN "),
          S::send("235 ok\r\n")};
}

Steps operator+(Steps a, const Steps& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Steps to_data_end = {S::expect("MAIL FROM:<a@example.com>"), S::send("250 ok\r\n"),
                           S::expect("RCPT TO:<b@example.com>"),   S::send("250 ok\r\n"),
                           S::expect("DATA"),                      S::send("354 go\r\n"),
                           S::read_until("\r\n.\r\n")};
const Steps quit = {S::expect("QUIT"), S::send("221 bye\r\n")};

TEST_F(Delivery, WhatGoesOnTheWire) {
  rig::Script server(signed_in() + to_data_end + Steps{S::send("250 queued\r\n")} + quit, S::Tls::implicit);
  EXPECT_EQ(deliver_error(server, {}, "Subject: x\r\n\r\n.hidden\r\nlast"), "(sent)");
  auto lines = server.received();
  ASSERT_EQ(lines.size(), 7u);
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(lines[0], "EHLO " + std::string(host) + "\r\n");
  EXPECT_EQ(lines[1], "AUTH PLAIN AHVzZXIAcGFzcw==\r\n");  // "\0user\0pass"
  EXPECT_EQ(lines[2], "MAIL FROM:<a@example.com>\r\n");
  EXPECT_EQ(lines[5], "Subject: x\r\n\r\n..hidden\r\nlast\r\n.\r\n");
  EXPECT_EQ(lines[6], "QUIT\r\n");
}

TEST_F(Delivery, LoginAndItsChallenges) {
  rig::Script ok(Steps{S::send("220 hi\r\n"), S::expect("EHLO "), S::send("250-hi\r\n250 AUTH LOGIN CRAM-MD5\r\n"),
                  S::expect("AUTH LOGIN"), S::send("334 VXNlcm5hbWU6\r\n"), S::expect("dXNlcg=="),
                  S::send("334 UGFzc3dvcmQ6\r\n"), S::expect("cGFzcw=="), S::send("235 ok\r\n")} +
                     to_data_end + Steps{S::send("250 queued\r\n")} + quit,
                 S::Tls::implicit);
  EXPECT_EQ(deliver_error(ok), "(sent)");

  rig::Script more(Steps{S::send("220 hi\r\n"), S::expect("EHLO "), S::send("250-hi\r\n250 AUTH=LOGIN\r\n"),
                    S::expect("AUTH LOGIN"), S::send("334 VXNlcm5hbWU6\r\n"), S::expect("dXNlcg=="),
                    S::send("334 UGFzc3dvcmQ6\r\n"), S::expect("cGFzcw=="), S::send("334 QWdhaW4/\r\n")},
                   S::Tls::implicit);
  EXPECT_EQ(deliver_error(more), "internal client error: Unexpected number of challenges");
}

// Each failure, and what it tells of the message: refusals once signed in
// are for good, a connection lost after the end of the data leaves it
// unconfirmed, anything else may pass another time.
TEST_F(Delivery, OddRepliesTable) {
  using O = Outcome;
  std::string big(16 << 20, 'x');
  for (size_t i = 76; i < big.size(); i += 78) big.replace(i, 2, "\r\n");
  struct Case {
    const char* name;
    Steps steps;
    std::string error;
    O outcome;
    std::string bytes = "Subject: x\r\n\r\nbody\r\n";
  } cases[] = {
      {"no AUTH offered", {S::send("220 hi\r\n"), S::expect("EHLO "), S::send("250-hi\r\n250 8BITMIME\r\n")},
       "internal client error: No compatible authentication mechanism was found", O::not_taken},
      {"no usable AUTH", {S::send("220 hi\r\n"), S::expect("EHLO "), S::send("250-hi\r\n250 AUTH CRAM-MD5 XOAUTH2\r\n")},
       "internal client error: No compatible authentication mechanism was found", O::not_taken},
      {"greeting refused", {S::send("554 5.3.2 go away\r\n")}, "permanent error (554): 5.3.2 go away", O::not_taken},
      {"busy", {S::send("220 hi\r\n"), S::expect("EHLO "), S::send("421-busy\r\n421 try later\r\n")},
       "transient error (421): busy try later", O::not_taken},
      {"no text", {S::send("220 hi\r\n"), S::expect("EHLO "), S::send("550\r\n")}, "permanent error (550)",
       O::not_taken},
      {"closed mid-reply", {S::send("220 hi\r\n"), S::expect("EHLO "), S::send("250-hi\r\n"), S::close()},
       "response error: incomplete response", O::not_taken},
      {"not SMTP", {S::send("* OK IMAP4rev1\r\n")}, "response error: invalid reply line: * OK IMAP4rev1",
       O::not_taken},
      {"sign-in refused",
       {S::send("220 hi\r\n"), S::expect("EHLO "), S::send("250-hi\r\n250 AUTH PLAIN\r\n"), S::expect("AUTH PLAIN "),
        S::send("535 5.7.8 bad\r\n")},
       "permanent error (535): 5.7.8 bad", O::not_taken},
      {"DATA without 354",
       signed_in() + Steps{S::expect("MAIL"), S::send("250 ok\r\n"), S::expect("RCPT"), S::send("250 ok\r\n"),
                           S::expect("DATA"), S::send("250 what\r\n")},
       "response error: unexpected reply code 250", O::not_taken},
      {"sender refused",
       signed_in() + Steps{S::expect("MAIL FROM:<a@example.com>"), S::send("553 5.7.1 not yours\r\n")},
       "the server refused the sender a@example.com: permanent error (553): 5.7.1 not yours", O::refused},
      {"recipient put off",
       signed_in() + Steps{S::expect("MAIL"), S::send("250 ok\r\n"), S::expect("RCPT TO:<b@example.com>"),
                           S::send("450 4.2.0 greylisted\r\n")},
       "the server refused b@example.com: transient error (450): 4.2.0 greylisted", O::not_taken},
      {"DATA refused",
       signed_in() + Steps{S::expect("MAIL"), S::send("250 ok\r\n"), S::expect("RCPT"), S::send("250 ok\r\n"),
                           S::expect("DATA"), S::send("554 5.7.1 no\r\n")},
       "permanent error (554): 5.7.1 no", O::refused},
      {"data refused", signed_in() + to_data_end + Steps{S::send("552 5.3.4 too big\r\n")},
       "permanent error (552): 5.3.4 too big", O::refused},
      {"data put off", signed_in() + to_data_end + Steps{S::send("451 4.3.0 later\r\n")},
       "transient error (451): 4.3.0 later", O::not_taken},
      {"closed after the data", signed_in() + to_data_end + Steps{S::close()}, "response error: incomplete response",
       O::unconfirmed},
      {"closed during the data",
       signed_in() + Steps{S::expect("MAIL"), S::send("250 ok\r\n"), S::expect("RCPT"), S::send("250 ok\r\n"),
                           S::expect("DATA"), S::send("354 go\r\n"), S::read_bytes(1000), S::close()},
       "network error: ", O::not_taken, big},
  };
  for (const auto& c : cases) {
    rig::Script server(c.steps, S::Tls::implicit);
    O outcome = O::refused;
    std::string error = deliver_error(server, {}, c.bytes, {"a@example.com", {"b@example.com"}}, false, &outcome);
    // The system's words for a connection reset while writing vary.
    if (c.error.ends_with(": ")) error = error.substr(0, c.error.size());
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(int(outcome), int(c.outcome)) << c.name;
  }
}

TEST_F(Delivery, EightBitAndUtf8NeedTheirExtensions) {
  // What this server cannot carry it never will: refused for good.
  Outcome outcome = Outcome::not_taken;
  {
    rig::Script server(signed_in(), S::Tls::implicit);
    EXPECT_EQ(deliver_error(server, {}, "Subject: caf\xc3\xa9\r\n\r\n", {"a@example.com", {"b@example.com"}}, false,
                            &outcome),
              "internal client error: Message contains non-ascii chars but server does not support 8BITMIME");
    EXPECT_EQ(int(outcome), int(Outcome::refused));
  }
  {
    rig::Script server(signed_in(), S::Tls::implicit);
    outcome = Outcome::not_taken;
    EXPECT_EQ(deliver_error(server, {}, "x\r\n", {"a@example.com", {"b@example.com", "j\xc3\xb6rg@example.com"}}, false,
                            &outcome),
              "internal client error: Envelope contains non-ascii chars but server does not support SMTPUTF8: "
              "j\xc3\xb6rg@example.com");
    EXPECT_EQ(int(outcome), int(Outcome::refused));
  }
  {
    rig::Script server(signed_in("250-8BITMIME\r\n250-SMTPUTF8\r\n250 AUTH PLAIN\r\n") +
                           Steps{S::expect("MAIL FROM:<a@example.com> SMTPUTF8 BODY=8BITMIME"), S::send("250 ok\r\n"),
                                 S::expect("RCPT TO:<j\xc3\xb6rg@example.com>"), S::send("250 ok\r\n"),
                                 S::expect("DATA"), S::send("354 go\r\n"), S::read_until("\r\n.\r\n"),
                                 S::send("250 ok\r\n")} +
                           quit,
                       S::Tls::implicit);
    EXPECT_EQ(deliver_error(server, {}, "caf\xc3\xa9\r\n", {"a@example.com", {"j\xc3\xb6rg@example.com"}}), "(sent)");
  }
  {
    // An envelope address that would break the command line or the path
    // is refused, naming it, before any connection.
    for (const char* bad : {"b@example.com>\r\nRCPT TO:<c@example.com", "b c@example.com", "\"b\tc\"@example.com",
                            "b@exa mple.com", "\"b@example.com", "b@example.com> NOTIFY=NEVER"}) {
      rig::Script server({}, S::Tls::implicit);
      outcome = Outcome::not_taken;
      EXPECT_EQ(deliver_error(server, {}, "x\r\n", {"a@example.com", {"ok@example.com", bad}}, false, &outcome),
                "internal client error: envelope address contains characters that cannot be sent: " + std::string(bad));
      EXPECT_EQ(server.accepted(), 0);
      EXPECT_EQ(int(outcome), int(Outcome::refused));
    }
  }
}

TEST_F(Delivery, StalledServersAreGivenUpOn) {
  {
    rig::Script server({S::send("220 hi\r\n"), S::expect("EHLO "), S::wait(std::chrono::seconds(2))},
                       S::Tls::implicit);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(deliver_error(server, [](Client& c) { c.reply_wait = std::chrono::milliseconds(500); }),
              "network error: Connection timed out");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  }
  {
    // A reply trickled out and never finished is bounded as a whole.
    Steps steps = {S::send("220 hi\r\n"), S::expect("EHLO ")};
    for (int i = 0; i < 10; ++i) steps = steps + Steps{S::send("250-more\r\n"), S::wait(std::chrono::milliseconds(200))};
    rig::Script server(steps, S::Tls::implicit);
    EXPECT_EQ(deliver_error(
                  server, [](Client& c) { c.reply_wait = std::chrono::seconds(1); }, "x\r\n",
                  {"a@example.com", {"b@example.com"}}, true),
              "network error: Connection timed out");
  }
  // The reply to the end of the data has its own, longer wait.
  auto short_waits = [](Client& c) {
    c.reply_wait = std::chrono::milliseconds(500);
    c.data_end_wait = std::chrono::seconds(5);
  };
  {
    rig::Script server(signed_in() + to_data_end +
                           Steps{S::wait(std::chrono::milliseconds(1500)), S::send("250 queued\r\n")} + quit,
                       S::Tls::implicit);
    EXPECT_EQ(deliver_error(server, short_waits), "(sent)");
  }
  {
    rig::Script server(signed_in() + to_data_end + Steps{S::wait(std::chrono::seconds(2))}, S::Tls::implicit);
    EXPECT_EQ(deliver_error(server, [](Client& c) { c.data_end_wait = std::chrono::milliseconds(500); }),
              "network error: Connection timed out");
  }
}

// A limit on the whole delivery cuts every wait to what is left of it,
// however long each wait may be on its own: a server that answers each
// command slowly, and one that never answers the end of the data.
TEST_F(Delivery, WholeDeliveryIsBounded) {
  const auto slow = std::chrono::milliseconds(400);
  Steps steps = {S::send("220 hi\r\n"), S::expect("EHLO "), S::wait(slow), S::send("250-hi\r\n250 AUTH PLAIN\r\n"),
                 S::expect("AUTH PLAIN "), S::wait(slow), S::send("235 ok\r\n")};
  for (const char* command : {"MAIL", "RCPT"})
    steps = steps + Steps{S::expect(command), S::wait(slow), S::send("250 ok\r\n")};
  steps = steps + Steps{S::expect("DATA"), S::wait(slow), S::send("354 go\r\n"), S::read_until("\r\n.\r\n")};
  rig::Script slowly(steps, S::Tls::implicit);
  auto started = std::chrono::steady_clock::now();
  Outcome outcome = Outcome::refused;
  EXPECT_EQ(deliver_error(
                slowly, [](Client& c) { c.limit = std::chrono::milliseconds(1000); }, "x\r\n",
                {"a@example.com", {"b@example.com"}}, true, &outcome),
            "network error: Connection timed out");
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::milliseconds(1900));
  EXPECT_EQ(int(outcome), int(Outcome::not_taken));

  rig::Script silent(signed_in() + to_data_end + Steps{S::wait(std::chrono::seconds(3))}, S::Tls::implicit);
  Client client = scripted_client(silent);
  client.limit = std::chrono::milliseconds(1000);
  started = std::chrono::steady_clock::now();
  try {
    client.deliver({"a@example.com", {"b@example.com"}}, "Subject: x\r\n\r\nbody\r\n", &outcome);
    ADD_FAILURE() << "delivered";
  } catch (const Error& e) {
    EXPECT_EQ(err(e), "network error: Connection timed out");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1900));
  EXPECT_EQ(int(outcome), int(Outcome::unconfirmed));
}

}  // namespace
}  // namespace corvelline::smtp
