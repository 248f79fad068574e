// Servers named in Unicode (mail.bücher.example, as the account form guesses
// it for an address at bücher.example): each connection, IMAP, POP3, SMTP
// and the password service, resolves the name and checks the certificate
// by its A-labels. The names resolve through a hosts file of this test
// program's own (own_hosts).
#include <gtest/gtest.h>

#include <string>

#include "accounts/account.hpp"
#include "failure.hpp"
#include "mailbox/check.hpp"
#include "net/stream.hpp"
#include "net/tcp.hpp"
#include "password/change.hpp"
#include "hosts.hpp"
#include "rig.hpp"
#include "smtp/message.hpp"
#include "smtp/send.hpp"

namespace corvelline::net {
namespace {

// Before any thread starts.
[[maybe_unused]] const bool own_names = corvelline::testing::own_hosts(rig::unicode_host_names());

using testing::failure;
using testing::starts_with;

class UnicodeHost : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!rig::unicode_hosts_resolve()) GTEST_SKIP() << "the rig's Unicode host names do not resolve here (not root?)";
    rig::trust_test_ca();
    user = rig::new_user();
    account.id = "unicode";
    account.email = "ida@b\u00fccher.example";
    account.username = user.name;
    account.imap_host = rig::unicode_host();
    account.imap_port = rig::imap_tls_port();
    account.smtp_host = rig::unicode_host();
    account.smtp_port = rig::smtp_starttls().port;
    account.smtp_security = accounts::Security::starttls;
  }

  rig::User user;
  accounts::Account account;
};

TEST_F(UnicodeHost, IncomingServersSignIn) {
  struct Case {
    accounts::Protocol protocol;
    uint16_t port;
    accounts::Security security;
  } cases[] = {
      {accounts::Protocol::imap, rig::imap_tls_port(), accounts::Security::tls},
      {accounts::Protocol::imap, rig::imap_starttls_port(), accounts::Security::starttls},
      {accounts::Protocol::pop3, rig::pop3_tls_port(), accounts::Security::tls},
      {accounts::Protocol::pop3, rig::pop3_stls_port(), accounts::Security::starttls},
  };
  for (const auto& c : cases) {
    account.protocol = c.protocol;
    account.imap_port = c.port;
    account.incoming_security = c.security;
    EXPECT_EQ(failure([&] { mailbox::check(account, user.password); }), "no failure") << c.port;
  }
  const auto logins = rig::logins(user, 4);
  ASSERT_EQ(logins.size(), 4u);
  for (const auto& line : logins) EXPECT_NE(line.find(", TLS,"), std::string::npos) << line;
}

TEST_F(UnicodeHost, MailGoesOut) {
  smtp::Envelope envelope{user.name + "@example.com", {"bob@example.com"}};
  const std::string bytes = "From: " + envelope.from + "\r\nTo: bob@example.com\r\nSubject: Hi\r\n\r\nHi\r\n";
  for (auto [port, security] : {std::pair{rig::smtp_starttls().port, accounts::Security::starttls},
                                std::pair{rig::smtp_tls().port, accounts::Security::tls}}) {
    account.smtp_port = port;
    account.smtp_security = security;
    EXPECT_EQ(failure([&] { smtp::send_raw(account, user.password, envelope, bytes); }), "no failure") << port;
  }
  const auto delivered = rig::wait_deliveries(user.name, 2);
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].data, bytes);
}

// The name still has its certificate checked: a server whose certificate
// names another host is refused, unless the account accepts any.
TEST_F(UnicodeHost, TheCertificateIsCheckedAgainstTheName) {
  account.imap_host = rig::unicode_other_host();
  const std::string refused = failure([&] { mailbox::check(account, user.password); });
  EXPECT_TRUE(starts_with(refused, "secure connection failed")) << refused;
  account.accept_invalid_certs = true;
  EXPECT_EQ(failure([&] { mailbox::check(account, user.password); }), "no failure");

  // A name IDNA refuses reaches no resolver.
  const std::string invalid = failure([] { tcp("b\u00fccher\xff.example", 993); });
  EXPECT_TRUE(starts_with(invalid, "could not reach b\u00fccher")) << invalid;
  EXPECT_TRUE(invalid.ends_with(".example:993: not a valid host name")) << invalid;
}

TEST_F(UnicodeHost, ThePasswordServiceIsReached) {
  const std::string name = "reply-err-unicode-" + user.name;
  password::set_service_url("https://" + rig::unicode_host() + ":" + std::to_string(rig::https_port()) +
                            "/corvelline/password");
  account.username = name;
  const std::string answer = failure([&] { password::change_ours(account, "old-password", "a-new-password"); });
  password::set_service_url("");
  EXPECT_EQ(rig::form_requests(name).size(), 1u) << answer;
}

}  // namespace
}  // namespace corvelline::net
