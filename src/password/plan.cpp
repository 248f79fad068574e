#include "password/plan.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "accounts/providers.hpp"

namespace corvelline::password {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kPages{{
    {"gmail", "https://myaccount.google.com/signinoptions/password"},
    {"outlook", "https://account.microsoft.com/security"},
    {"yahoo", "https://login.yahoo.com/account/security"},
    {"icloud", "https://account.apple.com"},
    {"proton", "https://proton.me/support/how-to-change-your-password"},
    {"zoho", "https://accounts.zoho.com"},
    {"zoho-in", "https://accounts.zoho.in"},
    {"mailboxorg", "https://login.mailbox.org"},
    {"posteo", "https://posteo.de/en/help/how-do-i-change-my-password"},
    {"runbox", "https://help.runbox.com/runbox-7-security"},
    {"mailfence", "https://kb.mailfence.com/kb/setup-2fa/"},
}};

}  // namespace

Plan plan(const accounts::Account& account) {
  std::string id = accounts::settings_for(account.email, "", account.protocol).provider;
  if (id == "ours") return {true, ""};
  for (const auto& [row, url] : kPages)
    if (row == id) return {false, std::string(url)};
  return {false, ""};
}

Json to_json(const Plan& p) {
  Json j = Json::object();
  j["in_app"] = p.in_app;
  j["url"] = p.url;
  return j;
}

}  // namespace corvelline::password
