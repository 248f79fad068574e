#include "lib/commands.hpp"

namespace corvelline::commands {

Json save_attachment(const Args& args, imap::Pool&) {
  [[maybe_unused]] auto account = args.required<std::string>("account");
  [[maybe_unused]] auto folder = args.required<std::string>("folder");
  [[maybe_unused]] auto uid = args.required<uint32_t>("uid");
  [[maybe_unused]] auto index = args.required<uint64_t>("index");
  not_built(args);
}

}  // namespace corvelline::commands
