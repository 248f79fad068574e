#include "accounts/store.hpp"
#include "commands/commands.hpp"
#include "imap/pool.hpp"
#include "mailbox/check.hpp"

namespace corvelline::commands {

Json save_new_password(const Args& args, imap::Pool& pool) {
  auto id = args.required<std::string>("account");
  auto password = args.required<std::string>("password");
  accounts::Account a = accounts::get(id);
  mailbox::check(a, password);
  accounts::upsert(a, password, accounts::Missing::fail);
  pool.forget(id);
  return nullptr;
}

}  // namespace corvelline::commands
