#include "lib/commands.hpp"

namespace corvelline::commands {

Json save_new_password(const Args& args, imap::Pool&) {
  [[maybe_unused]] auto account = args.required<std::string>("account");
  [[maybe_unused]] auto password = args.required<std::string>("password");
  not_built(args);
}

}  // namespace corvelline::commands
