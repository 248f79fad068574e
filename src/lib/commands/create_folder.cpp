#include "lib/commands.hpp"

namespace corvelline::commands {

Json create_folder(const Args& args, imap::Pool&) {
  [[maybe_unused]] auto account = args.required<std::string>("account");
  [[maybe_unused]] auto name = args.required<std::string>("name");
  not_built(args);
}

}  // namespace corvelline::commands
