// Rows the page lists carry where the account's mail was when they were
// listed (`accounts::mailbox_key`, under the key `where`); a command on them
// hands it back, so that a uid never reaches a message of another mailbox
// after the account was edited to reach one (another server, port,
// security, protocol or user name).
#pragma once

#include <string>
#include <string_view>

#include "commands/args.hpp"

namespace corvelline::commands {

// The refusal of a command on rows listed from another mailbox than the one
// the account reaches now.
inline constexpr std::string_view moved =
    "this account now reaches another mailbox (its server or user name changed) - reload the list";

// The `where` of rows listed now for the account `id` ("account not found"
// when it is not saved).
std::string where(const std::string& id);

// When `args` carry `where`, fails with `moved` unless the account named by
// `account` is still where they say (argument errors as `Args` gives them).
// The dispatcher runs it before every command it starts.
void check_where(const Args& args);

}  // namespace corvelline::commands
