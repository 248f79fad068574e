// The saved-account record and its two word types.
#pragma once

#include <cstdint>
#include <string>

#include "base/decode.hpp"
#include "base/json.hpp"

namespace corvelline::accounts {

enum class Protocol { imap, pop3 };
enum class Security { tls, starttls };

std::string_view to_string(Protocol p);
std::string_view to_string(Security s);

struct Account {
  std::string id;
  std::string name;
  std::string email;
  std::string username;
  Protocol protocol = Protocol::imap;
  std::string imap_host;
  uint16_t imap_port = 0;
  Security incoming_security = Security::tls;
  std::string smtp_host;
  uint16_t smtp_port = 0;
  Security smtp_security = Security::tls;
  bool accept_invalid_certs = false;
  std::string signature;

  bool operator==(const Account&) const = default;
};

Json to_json(const Account& a);

// Where the account's mail is: its protocol, the incoming server's host (by
// its A-labels, letter case aside), port and security, and the user name.
// The uids of messages listed from one mailbox name other messages, or none,
// in another.
bool same_mailbox(const Account& a, const Account& b);

// A short text that stands for where the account's mail is: equal for two
// accounts exactly when `same_mailbox` holds (but for the chance of a 64-bit
// hash). Handed out with listed rows, so that a command on them can be told
// from one meant for another mailbox.
std::string mailbox_key(const Account& a);

}  // namespace corvelline::accounts

namespace corvelline {

template <>
struct Decode<accounts::Protocol> {
  static accounts::Protocol from(const Json& j);
};
template <>
struct Decode<accounts::Security> {
  static accounts::Security from(const Json& j);
};

}  // namespace corvelline
