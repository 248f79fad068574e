#include "imap/check.hpp"

#include "accounts/account.hpp"
#include "imap/connect.hpp"
#include "lib/error.hpp"
#include "pop3/mailbox.hpp"

namespace corvelline::imap {

void check(const accounts::Account& account, const std::string& password) {
  if (account.protocol == accounts::Protocol::pop3) {
    pop3::connect(account, password);
    return;
  }
  Session session = connect(account, password);
  try {
    session.set_deadline(std::chrono::steady_clock::now() + logout_wait);
    session.logout();
  } catch (const Error&) {
    // The sign-in succeeded; how the server ends the session does not matter.
  }
  session.close();
}

}  // namespace corvelline::imap
