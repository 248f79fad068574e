#include "accounts/store.hpp"
#include "commands/commands.hpp"
#include "imap/pool.hpp"
#include "password/change.hpp"

namespace corvelline::commands {

Json change_password(const Args& args, imap::Pool& pool) {
  auto id = args.required<std::string>("account");
  auto current = args.required<std::string>("current");
  auto next = args.required<std::string>("new");
  accounts::Account a = accounts::get(id);
  password::change_ours(a, current, next, accounts::Missing::fail);
  pool.forget(id);
  return nullptr;
}

}  // namespace corvelline::commands
