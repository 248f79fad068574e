#include "lib/commands.hpp"
#include "smtp/draft.hpp"

namespace corvelline::commands {

Json schedule_send(const Args& args, imap::Pool&) {
  [[maybe_unused]] auto account = args.required<std::string>("account");
  [[maybe_unused]] auto draft = args.required<smtp::Draft>("draft");
  [[maybe_unused]] auto send_at = args.required<int64_t>("sendAt");
  not_built(args);
}

}  // namespace corvelline::commands
