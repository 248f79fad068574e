// The Sent-copy rule: after a delivery, a copy of the delivered bytes goes
// to the account's folder of role "sent", unless the provider's SMTP server
// files its own copy.
#pragma once

#include <string_view>

namespace corvelline::accounts {
struct Account;
}

namespace corvelline::smtp {

// Mail domains of the providers whose SMTP servers file a copy in Sent
// themselves (Gmail, then Outlook).
inline constexpr std::string_view self_filing_domains[] = {"gmail.com", "outlook.com"};

// False when the account's `smtp_host`, as stored, contains one of
// `self_filing_domains` (letter case counts).
bool wants_sent_copy(const accounts::Account& account);

// The flag list the copy is stored with.
inline constexpr std::string_view sent_copy_flags = "(\\Seen)";

}  // namespace corvelline::smtp
