#include "commands/commands.hpp"
#include "commands/records.hpp"
#include "schedule/schedule.hpp"

namespace corvelline::commands {

Json starred(const Args& args, imap::Pool& pool) {
  auto account = args.required<std::string>("account");
  return to_json(schedule::starred(pool, account));
}

}  // namespace corvelline::commands
