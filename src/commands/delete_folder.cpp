#include "commands/commands.hpp"
#include "imap/pool.hpp"
#include "mailbox/mailbox.hpp"

namespace corvelline::commands {

Json delete_folder(const Args& args, imap::Pool& pool) {
  auto account = args.required<std::string>("account");
  auto name = args.required<std::string>("name");
  mailbox::delete_folder(pool, account, name);
  return nullptr;
}

}  // namespace corvelline::commands
