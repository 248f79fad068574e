#include "lib/commands.hpp"

namespace corvelline::commands {

Json messages(const Args& args, imap::Pool&) {
  [[maybe_unused]] auto account = args.required<std::string>("account");
  [[maybe_unused]] auto folder = args.required<std::string>("folder");
  [[maybe_unused]] auto before = args.required<uint32_t>("before");
  [[maybe_unused]] auto limit = args.required<uint32_t>("limit");
  not_built(args);
}

}  // namespace corvelline::commands
