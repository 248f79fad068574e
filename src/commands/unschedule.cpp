#include "commands/commands.hpp"
#include "schedule/schedule.hpp"

namespace corvelline::commands {

Json unschedule(const Args& args, imap::Pool& pool) {
  auto account = args.required<std::string>("account");
  auto uid = args.required<uint32_t>("uid");
  auto target = args.required<std::string>("target");
  schedule::unschedule(pool, account, uid, target);
  return nullptr;
}

}  // namespace corvelline::commands
