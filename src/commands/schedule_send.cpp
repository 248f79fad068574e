#include "commands/commands.hpp"
#include "schedule/schedule.hpp"
#include "smtp/draft.hpp"

namespace corvelline::commands {

Json schedule_send(const Args& args, imap::Pool& pool) {
  auto account = args.required<std::string>("account");
  auto draft = args.take<smtp::Draft>("draft");
  auto send_at = args.required<int64_t>("sendAt");
  schedule::schedule(pool, account, std::move(draft), send_at);
  return nullptr;
}

}  // namespace corvelline::commands
