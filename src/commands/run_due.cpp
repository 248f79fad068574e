#include "commands/commands.hpp"
#include "commands/records.hpp"
#include "schedule/schedule.hpp"

namespace corvelline::commands {

Json run_due(const Args& args, imap::Pool& pool) {
  auto account = args.required<std::string>("account");
  Due due;
  const schedule::Sent sending = schedule::send_due(pool, account, std::nullopt);
  due.sent = sending.sent;
  due.held = sending.held;
  due.woke = schedule::wake_due(pool, account, std::nullopt);
  return to_json(due);
}

}  // namespace corvelline::commands
