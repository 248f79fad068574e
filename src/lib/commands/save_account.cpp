#include "lib/commands.hpp"
#include "lib/records.hpp"

namespace corvelline::commands {

Json save_account(const Args& args, imap::Pool&) {
  [[maybe_unused]] auto input = args.required<AccountInput>("input");
  [[maybe_unused]] auto password = args.required<std::string>("password");
  not_built(args);
}

}  // namespace corvelline::commands
