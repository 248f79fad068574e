#include "commands/where.hpp"

#include "accounts/store.hpp"
#include "base/error.hpp"

namespace corvelline::commands {

std::string where(const std::string& id) { return accounts::mailbox_key(accounts::get(id)); }

void check_where(const Args& args) {
  const auto listed = args.optional<std::string>("where");
  if (!listed) return;
  if (*listed != where(args.required<std::string>("account"))) throw Error(std::string(moved));
}

}  // namespace corvelline::commands
