// How an account's password is changed: inside the program (the maker's own
// service only), on the provider's web page, or neither.
#pragma once

#include <string>

#include "accounts/account.hpp"
#include "base/json.hpp"

namespace corvelline::password {

struct Plan {
  bool in_app = false;  // changed with `change_password`
  std::string url;      // the provider's password page; "" when none

  bool operator==(const Plan&) const = default;
};

// The plan for the provider that the directory finds for the account's
// address (never the account's servers). Never fails.
Plan plan(const accounts::Account& account);

// Keys in declaration order.
Json to_json(const Plan& p);

}  // namespace corvelline::password
