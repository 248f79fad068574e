// The sign-in test run before an account or a password is saved.
#pragma once

#include <string>

namespace corvelline::accounts {
struct Account;
}

namespace corvelline::mailbox {

// Signs in once to the account's incoming server with `password` and closes
// the connection again: for IMAP `imap::connect`, then LOGOUT (its answer and any
// failure of it ignored); for POP3 `pop3::connect`. Nothing goes into the
// session pool. Throws the sign-in's own error unchanged.
void check(const accounts::Account& account, const std::string& password);

}  // namespace corvelline::mailbox
