#include "lib/commands.hpp"

namespace corvelline::commands {

Json run_due(const Args& args, imap::Pool&) {
  [[maybe_unused]] auto account = args.required<std::string>("account");
  not_built(args);
}

}  // namespace corvelline::commands
