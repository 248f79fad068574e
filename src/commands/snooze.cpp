#include "commands/commands.hpp"
#include "schedule/schedule.hpp"

namespace corvelline::commands {

Json snooze(const Args& args, imap::Pool& pool) {
  auto account = args.required<std::string>("account");
  auto folder = args.required<std::string>("folder");
  auto uid = args.required<uint32_t>("uid");
  auto until = args.required<int64_t>("until");
  schedule::snooze(pool, account, folder, uid, until);
  return nullptr;
}

}  // namespace corvelline::commands
