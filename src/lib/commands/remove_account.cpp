#include "lib/commands.hpp"

namespace corvelline::commands {

Json remove_account(const Args& args, imap::Pool&) {
  [[maybe_unused]] auto id = args.required<std::string>("id");
  not_built(args);
}

}  // namespace corvelline::commands
