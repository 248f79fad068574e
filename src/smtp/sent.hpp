// The Sent-copy rule: after a delivery, a copy of the delivered bytes goes
// to the account's folder of role "sent", unless the provider files its own
// copy of what its SMTP servers deliver: then the provider's is the one.
#pragma once

#include <string_view>

namespace corvelline::accounts {
struct Account;
}

namespace corvelline::smtp {

// False when the account's `smtp_host` is a host of a provider that files
// sent mail itself (`accounts::files_sent`: known from the provider
// directory, compared without letter case).
bool wants_sent_copy(const accounts::Account& account);

// The flag list the copy is stored with.
inline constexpr std::string_view sent_copy_flags = "(\\Seen)";

}  // namespace corvelline::smtp
