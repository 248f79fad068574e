// The built-in directory of mail providers and the server settings it
// proposes (or guesses) for an address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/account.hpp"
#include "base/json.hpp"

namespace corvelline::accounts {

// One server of a directory row. `host` may hold the placeholder "{domain}".
struct Server {
  std::string host;
  uint16_t port = 0;
  Security security = Security::tls;
};

// One row of the directory.
struct Provider {
  std::string id;
  std::string label;
  std::vector<std::string> domains;  // lower case; chosen from an address
  std::optional<Server> imap;
  std::optional<Server> pop3;
  std::optional<Server> smtp;
  bool accept_invalid_certs = false;
  std::string note;
  // The provider's SMTP servers file a copy of what they deliver in the
  // account's Sent folder themselves.
  bool files_sent = false;
  // Hosts of the provider's beyond the three above (lower case), which
  // accounts set up elsewhere may name.
  std::vector<std::string> other_hosts;
};

// The settings proposed for one address.
struct ServerSettings {
  std::string provider;  // row id; "" for a guess
  Protocol protocol = Protocol::imap;
  std::string imap_host;  // the incoming server, for POP3 too
  uint16_t imap_port = 0;
  Security incoming_security = Security::tls;
  std::string smtp_host;
  uint16_t smtp_port = 0;
  Security smtp_security = Security::tls;
  bool accept_invalid_certs = false;
  bool pop3_available = false;
  bool supported = false;
  std::string note;

  bool operator==(const ServerSettings&) const = default;
};

// The 22 rows of the directory, always the same rows in the same order.
std::vector<Provider> providers();

// The settings for `email`: from the row with id `provider` when that is not
// empty, else from the first row listing the address's domain (the text after
// the last at sign, trimmed, lower case); a guess from the domain when no row
// fits. A row without the asked POP3 server gives its IMAP server. Never fails.
ServerSettings settings_for(std::string_view email, std::string_view provider, Protocol protocol);

// Whether mail delivered through `smtp_host` is filed in Sent by its
// provider itself: `smtp_host` is a host of a row that `files_sent` (its
// servers or `other_hosts`), compared without letter case and without a
// final dot. A name that merely contains such a host is another's.
bool files_sent(std::string_view smtp_host);

// Servers as null or [host, port, security]; keys in declaration order.
Json to_json(const Provider& p);
Json to_json(const ServerSettings& s);

}  // namespace corvelline::accounts
