#include "lib/commands.hpp"

namespace corvelline::commands {

Json open_message(const Args& args, imap::Pool&) {
  [[maybe_unused]] auto account = args.required<std::string>("account");
  [[maybe_unused]] auto folder = args.required<std::string>("folder");
  [[maybe_unused]] auto uid = args.required<uint32_t>("uid");
  [[maybe_unused]] auto mark_read = args.optional<bool>("markRead");
  not_built(args);
}

}  // namespace corvelline::commands
