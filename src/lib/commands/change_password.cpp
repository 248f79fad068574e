#include "lib/commands.hpp"

namespace corvelline::commands {

Json change_password(const Args& args, imap::Pool&) {
  [[maybe_unused]] auto account = args.required<std::string>("account");
  [[maybe_unused]] auto current = args.required<std::string>("current");
  [[maybe_unused]] auto new_password = args.required<std::string>("new");
  not_built(args);
}

}  // namespace corvelline::commands
