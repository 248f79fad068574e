#include "commands/commands.hpp"
#include "commands/records.hpp"
#include "commands/where.hpp"
#include "schedule/schedule.hpp"

namespace corvelline::commands {

Json starred(const Args& args, imap::Pool& pool) {
  auto account = args.required<std::string>("account");
  std::string where = commands::where(account);  // before the rows, as for `messages`
  return to_json(schedule::starred(pool, account), where);
}

}  // namespace corvelline::commands
