#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "accounts/store.hpp"
#include "base/error.hpp"
#include "commands/args.hpp"
#include "commands/commands.hpp"
#include "password/form.hpp"
#include "password/plan.hpp"

namespace corvelline::password {
namespace {

accounts::Account account(std::string email, accounts::Protocol protocol = accounts::Protocol::imap) {
  accounts::Account a;
  a.id = "x";
  a.email = std::move(email);
  a.username = "x";
  a.protocol = protocol;
  a.imap_host = "mail.brackenlode.example";  // the servers never decide the plan
  a.smtp_host = "mail.brackenlode.example";
  return a;
}

TEST(Plan, ByTheAddressDomain) {
  struct Case {
    std::string email;
    Plan expected;
  } cases[] = {
      {"a@gmail.com", {false, "https://myaccount.google.com/signinoptions/password"}},
      {"a@GoogleMail.com ", {false, "https://myaccount.google.com/signinoptions/password"}},
      {"a@hotmail.co.uk", {false, "https://account.microsoft.com/security"}},
      {"a@zohomail.in", {false, "https://accounts.zoho.in"}},
      {"a@mailbox.org", {false, "https://login.mailbox.org"}},
      {"a@runbox.no", {false, "https://help.runbox.com/runbox-7-security"}},
      {"a@pellmore-mail.example", {true, ""}},
      {"a@BRACKENLODE.EXAMPLE", {true, ""}},
      {"a@mail.brackenlode.example", {false, ""}},  // a sub-domain is no row
      {"a@kolabnow.com", {false, ""}},              // a row without a page
      {"a@example.org", {false, ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(plan(account(c.email)), c.expected) << c.email;
  EXPECT_EQ(plan(account("a@gmail.com", accounts::Protocol::pop3)),
            (Plan{false, "https://myaccount.google.com/signinoptions/password"}));
}

TEST(Plan, Json) {
  EXPECT_EQ(dump(to_json(Plan{true, ""})), R"({"in_app":true,"url":""})");
  EXPECT_EQ(dump(to_json(plan(account("a@yahoo.com")))),
            R"({"in_app":false,"url":"https://login.yahoo.com/account/security"})");
}

TEST(Plan, Command) {
  auto dir = std::filesystem::temp_directory_path() / ("cvl-plan-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  auto ours = account("pat@corvelline.example"), other = account("pat@me.com");
  ours.id = "pat-ours";
  other.id = "pat-icloud";
  accounts::save_all({ours, other});

  auto call = [](const std::string& id) {
    try {
      return dump(commands::password_plan(Args("password_plan", Json{{"account", id}})));
    } catch (const Error& e) {
      return err(e);
    }
  };
  EXPECT_EQ(call("pat-ours"), R"({"in_app":true,"url":""})");
  EXPECT_EQ(call("pat-icloud"), R"({"in_app":false,"url":"https://account.apple.com"})");
  EXPECT_EQ(call("nobody"), "account not found");
  std::filesystem::remove_all(dir);
}

TEST(Form, WhatwgUrlencoded) {
  struct Case {
    std::string value;
    std::string encoded;
  } cases[] = {
      {"", ""},
      {"Azaz09*-._", "Azaz09*-._"},
      {"a b  c", "a+b++c"},
      {"+&=%#?/;:@!'()~,$\"<>[]\\^`{|}", "%2B%26%3D%25%23%3F%2F%3B%3A%40%21%27%28%29%7E%2C%24%22%3C%3E%5B%5D%5C%5E%60%7B%7C%7D"},
      {"\t\r\n\x7f", "%09%0D%0A%7F"},
      {"caf\u00e9 \u00df", "caf%C3%A9+%C3%9F"},
      {"\U0001F600", "%F0%9F%98%80"},
  };
  for (const auto& c : cases) EXPECT_EQ(form({{"v", c.value}}), "v=" + c.encoded) << c.value;
  EXPECT_EQ(form({{"username", "a b"}, {"curpass", ""}, {"new pass", "&"}}), "username=a+b&curpass=&new+pass=%26");
}

}  // namespace
}  // namespace corvelline::password
