#include "commands/commands.hpp"
#include "imap/pool.hpp"

namespace corvelline::commands {

Json delete_message(const Args& args, imap::Pool& pool) {
  auto account = args.required<std::string>("account");
  auto folder = args.required<std::string>("folder");
  auto uid = args.required<uint32_t>("uid");
  // A refused listing fails here: no trash folder is never assumed.
  const auto trash = pool.role_folder(account, "trash");
  if (trash && *trash != folder) {
    pool.move_to(account, folder, uid, *trash);
  } else {
    pool.destroy(account, folder, uid);
  }
  return nullptr;
}

}  // namespace corvelline::commands
