// Records that exist only at the command boundary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "accounts/account.hpp"
#include "base/decode.hpp"
#include "base/json.hpp"
#include "parse/records.hpp"
#include "schedule/schedule.hpp"

namespace corvelline {

// The account form as `save_account` receives it. Unlike a saved account,
// `protocol` and `incoming_security` have no default here.
struct AccountInput {
  std::optional<std::string> id;
  std::string name;
  std::string email;
  std::string username;
  accounts::Protocol protocol = accounts::Protocol::imap;
  std::string imap_host;
  uint16_t imap_port = 0;
  accounts::Security incoming_security = accounts::Security::tls;
  std::string smtp_host;
  uint16_t smtp_port = 0;
  accounts::Security smtp_security = accounts::Security::tls;
  bool accept_invalid_certs = false;
  std::string signature;
};

// One page of a folder's list, the folder's message count, the uid to ask
// the next older page below (none when no older message is left), and where
// the account's mail was when the page was listed (`commands::where`).
struct Page {
  std::vector<parse::Summary> items;
  uint32_t total = 0;
  std::optional<uint32_t> next;
  std::string where;
};

// What one due run did: scheduled messages sent, snoozed ones woken, and
// scheduled ones newly held (not sent, and not to be sent by themselves).
struct Due {
  uint32_t sent = 0;
  uint32_t woke = 0;
  uint32_t held = 0;
};

Json to_json(Page p);
Json to_json(const Due& d);
// With `where` as for `Page`.
Json to_json(const schedule::Starred& s, const std::string& where);

template <>
struct Decode<AccountInput> {
  static AccountInput from(const Json& j);
};

}  // namespace corvelline
