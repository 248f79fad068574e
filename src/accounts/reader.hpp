// Reads the text of `accounts.json` into accounts, with messages that say
// what was wrong and where the reader stopped.
#pragma once

#include <string_view>
#include <vector>

#include "accounts/account.hpp"

namespace corvelline::accounts {

// `text` must be one JSON array of account records, white space around it
// allowed. A record is an object (unknown keys skipped, a known key given
// twice refused, the four keys with defaults optional) or an array of its
// values in key order, trailing defaulted values left off.
// Fails with the reader's message followed by " at line {} column {}", e.g.
// "missing field `smtp_security` at line 14 column 3" or
// "EOF while parsing a value at line 1 column 0".
std::vector<Account> read_accounts(std::string_view text);

}  // namespace corvelline::accounts
