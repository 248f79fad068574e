#include "commands/commands.hpp"
#include "schedule/schedule.hpp"

namespace corvelline::commands {

Json send_scheduled_now(const Args& args, imap::Pool& pool) {
  auto account = args.required<std::string>("account");
  auto uid = args.required<uint32_t>("uid");
  schedule::send_due(pool, account, uid);
  return nullptr;
}

}  // namespace corvelline::commands
