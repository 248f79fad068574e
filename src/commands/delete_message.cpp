#include "accounts/store.hpp"
#include "base/error.hpp"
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
  } else if (trash || accounts::get(account).protocol == accounts::Protocol::pop3) {
    mailbox::destroy(pool, account, folder, uid);
  } else {
    // A delete is never turned into a removal for good because the trash
    // could not be made.
    throw Error("there is no trash folder and the server would not create one, so nothing was deleted");
  }
  return nullptr;
}

}  // namespace corvelline::commands
