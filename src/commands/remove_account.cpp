#include "accounts/store.hpp"
#include "commands/commands.hpp"
#include "imap/pool.hpp"
#include "mailbox/mailbox.hpp"

namespace corvelline::commands {

Json remove_account(const Args& args, imap::Pool& pool) {
  auto id = args.required<std::string>("id");
  pool.forget(id);
  mailbox::forget_kept(id);
  // An account saved later under the id may reach other mail.
  pool.listed().forget(id);
  accounts::remove(id);
  return nullptr;
}

}  // namespace corvelline::commands
