#include "commands/commands.hpp"
#include "imap/pool.hpp"
#include "mailbox/mailbox.hpp"

namespace corvelline::commands {

Json delete_message(const Args& args, imap::Pool& pool) {
  auto account = args.required<std::string>("account");
  auto folder = args.required<std::string>("folder");
  auto uid = args.required<uint32_t>("uid");
  // A refused listing fails here: no trash folder is never assumed.
  const auto trash = mailbox::role_folder(pool, account, "trash");
  if (trash && *trash != folder) {
    mailbox::move_to(pool, account, folder, uid, *trash);
  } else {
    mailbox::destroy(pool, account, folder, uid);
  }
  return nullptr;
}

}  // namespace corvelline::commands
