#include "lib/commands.hpp"

namespace corvelline::commands {

Json rename_folder(const Args& args, imap::Pool&) {
  [[maybe_unused]] auto account = args.required<std::string>("account");
  [[maybe_unused]] auto from = args.required<std::string>("from");
  [[maybe_unused]] auto to = args.required<std::string>("to");
  not_built(args);
}

}  // namespace corvelline::commands
