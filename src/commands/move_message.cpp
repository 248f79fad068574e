#include "commands/commands.hpp"
#include "imap/pool.hpp"
#include "mailbox/mailbox.hpp"

namespace corvelline::commands {

Json move_message(const Args& args, imap::Pool& pool) {
  auto account = args.required<std::string>("account");
  auto folder = args.required<std::string>("folder");
  auto uid = args.required<uint32_t>("uid");
  auto target = args.required<std::string>("target");
  mailbox::move_to(pool, account, folder, uid, target);
  return nullptr;
}

}  // namespace corvelline::commands
