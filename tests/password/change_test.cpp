#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "accounts/credentials.hpp"
#include "accounts/store.hpp"
#include "base/error.hpp"
#include "password/change.hpp"
#include "rig.hpp"

namespace corvelline::password {
namespace {

// Each test has its own configuration folder; passwords go to the rig's
// keyring under ids unique to this process and test.
class ChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("cvl-password-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    ::setenv("HOME", dir_.c_str(), 1);
    for (const char* proxy : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      ::unsetenv(proxy);
    rig::trust_test_ca();
    rig::use_keyring();
    set_service_url(rig::https_url() + "/corvelline/password");
  }
  void TearDown() override {
    set_service_url("");
    std::filesystem::remove_all(dir_);
  }

  // A saved-nowhere account with a fresh id.
  static accounts::Account account(std::string username) {
    static std::atomic<int> n{0};
    accounts::Account a;
    a.id = "pw-" + std::to_string(::getpid()) + "-" + std::to_string(n++);
    a.name = "Pat";
    a.email = "pat@brackenlode.example";
    a.username = std::move(username);
    a.imap_host = a.smtp_host = "mail.brackenlode.example";
    a.imap_port = 993;
    a.smtp_port = 587;
    a.smtp_security = accounts::Security::starttls;
    a.accept_invalid_certs = true;  // never relaxes the password service's check
    return a;
  }

  // A name the rig's service answers in its canned way, unique per call.
  static std::string name(const std::string& reply) {
    static std::atomic<int> n{0};
    return reply + "-" + std::to_string(::getpid()) + "-" + std::to_string(n++);
  }

  // The error text of `change_ours`, or "" when it succeeded.
  static std::string change(const accounts::Account& a, const std::string& current, const std::string& next) {
    try {
      change_ours(a, current, next);
      return "";
    } catch (const Error& e) {
      return err(e);
    }
  }

  static void expect_stored(const accounts::Account& a, const std::string& password) {
    EXPECT_EQ(accounts::password(a.id), password);
    EXPECT_EQ(accounts::get(a.id), a);
  }

  static void expect_nothing_stored(const accounts::Account& a) {
    EXPECT_THROW(accounts::password(a.id), Error) << a.id;
    EXPECT_THROW(accounts::get(a.id), Error) << a.id;
  }

  std::filesystem::path dir_;
};

TEST_F(ChangeTest, AcceptedChangeSendsTheExactFormAndStoresTheNewPassword) {
  const std::string tag = name("reply-ok");
  auto a = account("REPLY-OK" + tag.substr(8) + "-\u00c4\u00df");  // sent lower-cased
  const std::string sent = tag + "-\u00e4\u00df";
  const std::string current = "cur pass&=+%\u00e9\u00e9 ~!";
  const std::string next = "N\u00ebw p\u00e4ssw\u00f6rd*-._/?#\U0001F600";

  ASSERT_EQ(change(a, current, next), "");

  auto requests = rig::form_requests(sent);
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/corvelline/password");
  std::string content_type;
  for (const auto& [k, v] : r.headers)
    if (k == "Content-Type") content_type = v;
  EXPECT_EQ(content_type, "application/x-www-form-urlencoded");
  EXPECT_EQ(r.body, "username=" + tag + "-%C3%A4%C3%9F" +
                        "&curpass=cur+pass%26%3D%2B%25%C3%A9%C3%A9+%7E%21"
                        "&newpass=N%C3%ABw+p%C3%A4ssw%C3%B6rd*-._%2F%3F%23%F0%9F%98%80");
  expect_stored(a, next);
}

TEST_F(ChangeTest, RefusedChangesStoreNothing) {
  struct Case {
    std::string reply;
    std::string error;
  } cases[] = {
      {"reply-err", "wrong current password"},
      {"reply-429", "too many attempts - wait a minute and try again"},
      {"reply-503", "too many attempts - wait a minute and try again"},
      {"reply-empty", "the server refused the change"},
      // A redirect is not followed: its target would have answered "OK".
      {"reply-redirect", "the server refused the change"},
  };
  for (const auto& c : cases) {
    auto a = account(name(c.reply));
    EXPECT_EQ(change(a, "old password", "new password 1"), c.error) << c.reply;
    EXPECT_EQ(rig::form_requests(a.username).size(), 1u) << c.reply;
    expect_nothing_stored(a);
  }
}

TEST_F(ChangeTest, TenCharactersCountedAsCharactersNotBytes) {
  const std::string e = "\u00e9";  // two bytes in UTF-8
  struct Case {
    std::string next;
    bool accepted;
  } cases[] = {
      {"ninechars", false},
      {e + e + e + e + e, false},  // ten bytes, five characters
      {"", false},
      {"tenletters", true},
      {e + e + e + e + e + e + e + e + e + e, true},
  };
  for (const auto& c : cases) {
    auto a = account(name("reply-ok"));
    if (c.accepted) {
      EXPECT_EQ(change(a, "", c.next), "") << c.next;
      expect_stored(a, c.next);
    } else {
      EXPECT_EQ(change(a, "", c.next), "the new password must be at least 10 characters") << c.next;
      EXPECT_TRUE(rig::form_requests(a.username).empty()) << "a request was sent for " << c.next;
      expect_nothing_stored(a);
    }
  }
}

// The rig's service changes the Dovecot password of a real user.
TEST_F(ChangeTest, RealUserSignsInWithTheNewPasswordAfterwards) {
  auto user = rig::new_user("first-password");
  std::string upper = user.name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto a = account(upper);

  EXPECT_EQ(change(a, "not-the-password", "second-password"), "current password is wrong");
  EXPECT_EQ(rig::current_password(user.name), "first-password");
  expect_nothing_stored(a);

  ASSERT_EQ(change(a, "first-password", "second-password"), "");
  EXPECT_EQ(rig::current_password(user.name), "second-password");
  expect_stored(a, "second-password");
}

// Whatever the account says, the service's certificate and host name are
// checked: Dovecot's TLS port on these addresses shows a self-signed
// certificate and one for another host name, and no request is made.
TEST_F(ChangeTest, CertificateIsAlwaysChecked) {
  const std::string port = std::to_string(rig::imap_tls_port());
  for (const std::string& host : {rig::self_signed_host(), rig::other_host_cert_host()}) {
    set_service_url("https://" + host + ":" + port + "/corvelline/password");
    auto a = account(name("reply-ok"));
    std::string error = change(a, "old password", "new password 1");
    EXPECT_TRUE(error.starts_with("could not reach the mail server: ")) << error;
    EXPECT_NE(error.find("SSL"), std::string::npos) << error;
    expect_nothing_stored(a);
  }
}

TEST_F(ChangeTest, NoReplyInThirtySeconds) {
  auto a = account(name("reply-slow"));
  std::string error = change(a, "old password", "new password 1");
  EXPECT_TRUE(error.starts_with("could not reach the mail server: Operation timed out after 30")) << error;
  expect_nothing_stored(a);
}

TEST_F(ChangeTest, NothingListening) {
  set_service_url("https://127.0.0.1:1/corvelline/password");
  auto a = account(name("reply-ok"));
  std::string error = change(a, "old password", "new password 1");
  EXPECT_TRUE(error.starts_with("could not reach the mail server: ")) << error;
  expect_nothing_stored(a);
}

std::string reply(const std::string& status, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Replies the rig's service does not give, played by a scripted TLS server.
TEST_F(ChangeTest, ReplyRules) {
  struct Case {
    const char* what;
    std::string response;  // what the server sends after reading the request
    std::string error;     // "" for an accepted change
  } cases[] = {
      {"OK with a line break", reply("200 OK", "OK\r\n"), ""},
      {"the status is not looked at", reply("500 Oops", "OK"), ""},
      {"503 whatever the body", reply("503 Busy", "OK"), "too many attempts - wait a minute and try again"},
      {"429 whatever the body", reply("429 Slow down", "OK"), "too many attempts - wait a minute and try again"},
      {"OK is case-sensitive", reply("200 OK", "ok"), "ok"},
      {"ERR alone", reply("200 OK", " ERR\n"), "ERR"},
      {"ERR and a message", reply("200 OK", "\r\nERR wrong password\r\n"), "wrong password"},
      {"invalid UTF-8", reply("200 OK", "ERR \xff" "e\xc3"), "\xef\xbf\xbd" "e\xef\xbf\xbd"},
      {"white space only", reply("200 OK", " \t\u3000\n"), "the server refused the change"},
      {"a body cut short counts as empty", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nOK",
       "the server refused the change"},
  };
  for (const auto& c : cases) {
    auto a = account("Pat");
    const std::string request_body = "username=pat&curpass=old+password&newpass=new+password+1";
    rig::Script server({rig::Script::read_until("\r\n\r\n"), rig::Script::read_bytes(request_body.size()),
                        rig::Script::send(c.response), rig::Script::close()},
                       rig::Script::Tls::implicit);
    set_service_url("https://127.0.0.1:" + std::to_string(server.port()) + "/corvelline/password");
    EXPECT_EQ(change(a, "old password", "new password 1"), c.error) << c.what;
    EXPECT_EQ(server.finish(), "") << c.what;
    auto got = server.received();
    ASSERT_EQ(got.size(), 2u) << c.what;
    EXPECT_EQ(got[1], request_body) << c.what;
    if (c.error.empty())
      expect_stored(a, "new password 1");
    else
      expect_nothing_stored(a);
  }
}

TEST_F(ChangeTest, HeadersCutShortAreNoReply) {
  auto a = account("pat");
  rig::Script server({rig::Script::read_until("\r\n\r\n"), rig::Script::send("HTTP/1.1 200 OK\r\nContent-Le"),
                      rig::Script::close()},
                     rig::Script::Tls::implicit);
  set_service_url("https://127.0.0.1:" + std::to_string(server.port()) + "/corvelline/password");
  std::string error = change(a, "old password", "new password 1");
  EXPECT_TRUE(error.starts_with("could not reach the mail server: ")) << error;
  expect_nothing_stored(a);
}

TEST(ServiceUrl, OurHostByDefault) {
  EXPECT_EQ(service_url(), "https://mail.brackenlode.example/corvelline/password");
}

}  // namespace
}  // namespace corvelline::password
