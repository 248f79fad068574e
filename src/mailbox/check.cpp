#include "mailbox/check.hpp"

#include "accounts/account.hpp"
#include "base/error.hpp"
#include "imap/connect.hpp"
#include "pop3/mailbox.hpp"

namespace corvelline::mailbox {

void check(const accounts::Account& account, const std::string& password) {
  if (account.protocol == accounts::Protocol::pop3) {
    pop3::connect(account, password);
    return;
  }
  // The sign-in succeeded; how the server ends the session does not matter.
  imap::connect(account, password).sign_out();
}

}  // namespace corvelline::mailbox
