#include "lib/commands.hpp"

namespace corvelline::commands {

Json unsnooze(const Args& args, imap::Pool&) {
  [[maybe_unused]] auto account = args.required<std::string>("account");
  [[maybe_unused]] auto uid = args.required<uint32_t>("uid");
  not_built(args);
}

}  // namespace corvelline::commands
