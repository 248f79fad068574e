#include "lib/commands.hpp"

namespace corvelline::commands {

Json unread(const Args& args, imap::Pool&) {
  [[maybe_unused]] auto account = args.required<std::string>("account");
  [[maybe_unused]] auto folder = args.required<std::string>("folder");
  not_built(args);
}

}  // namespace corvelline::commands
