#include "smtp/sent.hpp"

#include "accounts/account.hpp"
#include "accounts/providers.hpp"

namespace corvelline::smtp {

bool wants_sent_copy(const accounts::Account& account) { return !accounts::files_sent(account.smtp_host); }

}  // namespace corvelline::smtp
