#include "lib/commands.hpp"

namespace corvelline::commands {

Json set_flag(const Args& args, imap::Pool&) {
  [[maybe_unused]] auto account = args.required<std::string>("account");
  [[maybe_unused]] auto folder = args.required<std::string>("folder");
  [[maybe_unused]] auto uid = args.required<uint32_t>("uid");
  [[maybe_unused]] auto flag = args.required<std::string>("flag");
  [[maybe_unused]] auto on = args.required<bool>("on");
  not_built(args);
}

}  // namespace corvelline::commands
