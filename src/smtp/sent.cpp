#include "smtp/sent.hpp"

#include "accounts/account.hpp"

namespace corvelline::smtp {

bool wants_sent_copy(const accounts::Account& account) {
  for (std::string_view domain : self_filing_domains)
    if (account.smtp_host.find(domain) != std::string::npos) return false;
  return true;
}

}  // namespace corvelline::smtp
