#include "lib/commands.hpp"

namespace corvelline::commands {

Json search(const Args& args, imap::Pool&) {
  [[maybe_unused]] auto account = args.required<std::string>("account");
  [[maybe_unused]] auto folder = args.required<std::string>("folder");
  [[maybe_unused]] auto query = args.required<std::string>("query");
  not_built(args);
}

}  // namespace corvelline::commands
