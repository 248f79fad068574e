// Each of the rig's servers, reached over TLS with plain OpenSSL, trusting
// only the test CA.

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <chrono>
#include <thread>

#include "rig.hpp"
#include "rig_util.hpp"
#include "tls_client.hpp"

namespace {

using proof::Conn;

bool starts(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

class RigServers : public ::testing::Test {
 protected:
  void SetUp() override { rig::trust_test_ca(); }
};

TEST_F(RigServers, ImapSignsInOverTlsAndStarttls) {
  auto user = rig::new_user("pw with spaces: and colon");
  {
    Conn c(rig::host, rig::imap_tls_port(), true);
    EXPECT_TRUE(starts(c.line(), "* OK "));
    c.send("a LOGIN " + user.name + " \"" + user.password + "\"\r\n");
    EXPECT_TRUE(starts(c.until("a "), "a OK")) << "fresh user signs in";
    c.send("b LIST \"\" \"*\"\r\n");
    std::string list = c.until("b ");
    EXPECT_TRUE(starts(list, "* LIST (\\HasNoChildren) \"/\" INBOX\r\nb OK")) << list;
    EXPECT_EQ(rig::connections(user), 1);
    c.send("c LOGOUT\r\n");
    c.rest();
  }
  {
    Conn c("127.0.0.1", rig::imap_starttls_port(), false);
    EXPECT_NE(c.line().find(" STARTTLS "), std::string::npos);
    c.send("b STARTTLS\r\n");
    EXPECT_TRUE(starts(c.until("b "), "b OK"));
    c.start_tls("127.0.0.1");
    c.send("c LOGIN " + user.name + " wrong\r\n");
    EXPECT_TRUE(starts(c.until("c "), "c NO [AUTHENTICATIONFAILED]"));
    c.send("d LOGIN " + user.name + " \"" + user.password + "\"\r\n");
    EXPECT_TRUE(starts(c.until("d "), "d OK"));
  }
  {
    Conn c("127.0.0.1", rig::imap_starttls_port(), false);
    c.line();
    c.send("a LOGIN " + user.name + " \"" + user.password + "\"\r\n");
    EXPECT_TRUE(starts(c.until("a "), "a OK")) << "loopback counts as secure";
  }
  auto logins = rig::logins(user, 3);
  ASSERT_EQ(logins.size(), 3u);
  EXPECT_NE(logins[0].find(", TLS,"), std::string::npos) << logins[0];
  EXPECT_NE(logins[1].find(", TLS,"), std::string::npos) << logins[1];
  EXPECT_EQ(logins[2].find(", TLS,"), std::string::npos) << logins[2];
}

TEST_F(RigServers, CertificateDependsOnTheAddress) {
  for (uint16_t port : {rig::imap_tls_port(), rig::pop3_tls_port()}) {
    EXPECT_NO_THROW(Conn(rig::host, port, true));
    EXPECT_THROW(Conn(rig::self_signed_host(), port, true, "localhost"), std::runtime_error);
    EXPECT_THROW(Conn(rig::other_host_cert_host(), port, true, "localhost"), std::runtime_error);
    EXPECT_NO_THROW(Conn(rig::other_host_cert_host(), port, true, rig::other_cert_name()));
  }
}

TEST_F(RigServers, Pop3SignsInOverTlsAndStls) {
  auto user = rig::new_user();
  rig::append(user, "INBOX", "Subject: one\r\n\r\nbody\r\n");
  {
    Conn c(rig::host, rig::pop3_tls_port(), true);
    EXPECT_TRUE(starts(c.line(), "+OK"));
    c.send("USER " + user.name + "\r\n");
    EXPECT_TRUE(starts(c.line(), "+OK"));
    c.send("PASS " + user.password + "\r\n");
    EXPECT_TRUE(starts(c.line(), "+OK"));
    c.send("STAT\r\n");
    EXPECT_TRUE(starts(c.line(), "+OK 1 "));
    c.send("QUIT\r\n");
    EXPECT_TRUE(starts(c.line(), "+OK"));
  }
  {
    Conn c(rig::host, rig::pop3_stls_port(), false);
    EXPECT_TRUE(starts(c.line(), "+OK"));
    c.send("STLS\r\n");
    EXPECT_TRUE(starts(c.line(), "+OK"));
    c.start_tls("localhost");
    c.send("USER " + user.name + "\r\n");
    EXPECT_TRUE(starts(c.line(), "+OK"));
    c.send("PASS " + user.password + "\r\n");
    EXPECT_TRUE(starts(c.line(), "+OK"));
  }
}

std::string ehlo(Conn& c) {
  c.line();
  c.send("EHLO client.example\r\n");
  return c.until("250 ");
}

TEST_F(RigServers, SmtpServersOfferWhatTheirModeSays) {
  struct Case {
    const char* name;
    rig::SmtpServer server;
    bool starttls;
    const char* auth;  // the AUTH line before (or, for implicit TLS, without) STARTTLS
  };
  const Case cases[] = {
      {"tls", rig::smtp_tls(), false, "250-AUTH LOGIN PLAIN"},
      {"starttls", rig::smtp_starttls(), true, ""},
      {"plain", rig::smtp_plain_no_starttls(), false, "250-AUTH LOGIN PLAIN"},
      {"login only", rig::smtp_login_only(), true, ""},
      {"no auth", rig::smtp_no_auth(), true, ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Conn c(rig::host, k.server.port, k.server.implicit_tls);
    std::string caps = ehlo(c);
    EXPECT_EQ(caps.find("STARTTLS") != std::string::npos, k.starttls) << caps;
    if (*k.auth) EXPECT_NE(caps.find(k.auth), std::string::npos) << caps;
    else EXPECT_EQ(caps.find("AUTH"), std::string::npos) << caps;
  }
  struct After {
    const char* name;
    rig::SmtpServer server;
    const char* auth;
  };
  const After after[] = {{"starttls", rig::smtp_starttls(), "250-AUTH LOGIN PLAIN"},
                         {"login only", rig::smtp_login_only(), "250-AUTH LOGIN\r\n"},
                         {"no auth", rig::smtp_no_auth(), ""}};
  for (const auto& k : after) {
    SCOPED_TRACE(k.name);
    Conn c(rig::host, k.server.port, false);
    ehlo(c);
    c.send("STARTTLS\r\n");
    EXPECT_TRUE(starts(c.line(), "220"));
    c.start_tls("localhost");
    c.send("EHLO client.example\r\n");
    std::string caps = c.until("250 ");
    if (*k.auth) EXPECT_NE(caps.find(k.auth), std::string::npos) << caps;
    else EXPECT_EQ(caps.find("AUTH"), std::string::npos) << caps;
  }
  EXPECT_THROW(Conn(rig::host, rig::smtp_self_signed().port, true), std::runtime_error);
}

TEST_F(RigServers, SmtpSpoolsTheExactBytes) {
  auto user = rig::new_user();
  Conn c(rig::host, rig::smtp_tls().port, true);
  ehlo(c);
  c.send("AUTH PLAIN " + rig::util::base64(std::string("\0", 1) + user.name + std::string("\0x", 2)) + "\r\n");
  EXPECT_TRUE(starts(c.line(), "535"));
  std::string plain = std::string("\0", 1) + user.name + std::string("\0", 1) + user.password;
  c.send("AUTH PLAIN " + rig::util::base64(plain) + "\r\n");
  EXPECT_TRUE(starts(c.line(), "235"));
  c.send("MAIL FROM:<" + user.name + "@localhost>\r\n");
  EXPECT_TRUE(starts(c.line(), "250"));
  c.send("RCPT TO:<a@refused.example>\r\n");
  EXPECT_TRUE(starts(c.line(), "550"));
  c.send("RCPT TO:<Bob-" + user.name + "@Example.COM>\r\n");
  EXPECT_TRUE(starts(c.line(), "250"));
  c.send("DATA\r\n");
  EXPECT_TRUE(starts(c.line(), "354"));
  c.send("Subject: hi\r\n\r\n..dot line\r\n\xff byte\r\n.\r\n");
  EXPECT_TRUE(starts(c.line(), "250"));
  auto got = rig::wait_deliveries(user.name);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].mail_from, user.name + "@localhost");
  EXPECT_EQ(got[0].rcpts, std::vector<std::string>{"Bob-" + user.name + "@Example.COM"});
  EXPECT_EQ(got[0].auth_user, user.name);
  EXPECT_EQ(got[0].port, rig::smtp_tls().port);
  EXPECT_EQ(got[0].data, "Subject: hi\r\n\r\n.dot line\r\n\xff byte\r\n");
  EXPECT_EQ(rig::deliveries("bob-" + user.name + "@example.com").size(), 1u);
}

TEST_F(RigServers, SmtpDropTakesTheMessageAndAnswersNothing) {
  auto user = rig::new_user();
  Conn c(rig::host, rig::smtp_drop().port, true);
  ehlo(c);
  c.send("AUTH PLAIN " + rig::util::base64(std::string("\0", 1) + user.name + std::string("\0", 1) + user.password) +
         "\r\n");
  EXPECT_TRUE(starts(c.line(), "235"));
  c.send("MAIL FROM:<" + user.name + "@localhost>\r\nRCPT TO:<x@example.com>\r\n");
  EXPECT_TRUE(starts(c.line(), "250"));
  EXPECT_TRUE(starts(c.line(), "250"));
  c.send("DATA\r\n");
  EXPECT_TRUE(starts(c.line(), "354"));
  c.send("Subject: hi\r\n\r\nbody\r\n.\r\n");
  EXPECT_EQ(c.rest(), "");
  auto got = rig::wait_deliveries(user.name);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].data, "Subject: hi\r\n\r\nbody\r\n");
}

TEST_F(RigServers, KeyringStoresAndLooksUpThroughLibsecret) {
  auto id = rig::new_user().name;
  rig::secret_store({{"rig-proof", id}}, "proof", "s3cret");
  EXPECT_EQ(rig::secret_lookup({{"rig-proof", id}}), "s3cret");

  rig::use_keyring();
  SecretSchema schema{};
  schema.name = "org.corvelline.RigProof";
  schema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
  schema.attributes[0] = {"rig-proof", SECRET_SCHEMA_ATTRIBUTE_STRING};
  GError* error = nullptr;
  gchar* pw = secret_password_lookup_sync(&schema, nullptr, &error, "rig-proof", id.c_str(), nullptr);
  ASSERT_EQ(error, nullptr) << error->message;
  ASSERT_NE(pw, nullptr);
  EXPECT_STREQ(pw, "s3cret");
  secret_password_free(pw);
  EXPECT_TRUE(secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, "proof 2", "other", nullptr,
                                         &error, "rig-proof", (id + "-2").c_str(), nullptr));
  EXPECT_EQ(rig::secret_lookup({{"rig-proof", id + "-2"}}), "other");
}

std::string post(const std::string& path, const std::string& body) {
  Conn c(rig::host, rig::https_port(), true);
  c.send("POST " + path + " HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  return c.rest();
}

TEST_F(RigServers, HttpsFormServiceAnswersAndChangesPasswords) {
  std::string ok = post("/corvelline/password", "username=reply-ok-proof&curpass=a&newpass=b%26c");
  EXPECT_TRUE(starts(ok, "HTTP/1.1 200")) << ok;
  EXPECT_EQ(ok.substr(ok.size() - 4), "\r\nOK");
  EXPECT_EQ(rig::last_form_body("reply-ok-proof"), "username=reply-ok-proof&curpass=a&newpass=b%26c");
  EXPECT_TRUE(starts(post("/corvelline/password", "username=reply-429&curpass=a&newpass=b"), "HTTP/1.1 429"));
  std::string moved = post("/corvelline/password", "username=reply-redirect&curpass=a&newpass=b");
  EXPECT_TRUE(starts(moved, "HTTP/1.1 302")) << moved;
  EXPECT_NE(moved.find("Location: /corvelline/password-moved\r\n"), std::string::npos) << moved;

  auto user = rig::new_user("old-pw");
  std::string wrong = post("/corvelline/password", "username=" + user.name + "&curpass=nope&newpass=x");
  EXPECT_EQ(wrong.substr(wrong.size() - 31), "\r\nERR current password is wrong");
  EXPECT_EQ(rig::current_password(user.name), "old-pw");
  std::string changed = post("/corvelline/password", "username=" + user.name + "&curpass=old-pw&newpass=n%C3%A9w+pw");
  EXPECT_EQ(changed.substr(changed.size() - 4), "\r\nOK");
  EXPECT_EQ(rig::current_password(user.name), "n\xc3\xa9w pw");
  auto requests = rig::form_requests(user.name);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].path, "/corvelline/password");

  Conn c(rig::host, rig::imap_tls_port(), true);
  c.line();
  c.send("a LOGIN " + user.name + " \"n\xc3\xa9w pw\"\r\n");
  EXPECT_TRUE(starts(c.until("a "), "a OK"));
}

}  // namespace
