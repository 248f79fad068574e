#include "commands/commands.hpp"
#include "schedule/schedule.hpp"

namespace corvelline::commands {

Json unsnooze(const Args& args, imap::Pool& pool) {
  auto account = args.required<std::string>("account");
  auto uid = args.required<uint32_t>("uid");
  schedule::wake_due(pool, account, uid);
  return nullptr;
}

}  // namespace corvelline::commands
