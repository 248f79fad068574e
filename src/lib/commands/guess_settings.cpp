#include "lib/commands.hpp"
#include "accounts/account.hpp"

namespace corvelline::commands {

Json guess_settings(const Args& args) {
  [[maybe_unused]] auto email = args.required<std::string>("email");
  [[maybe_unused]] auto provider = args.required<std::string>("provider");
  [[maybe_unused]] auto protocol = args.required<accounts::Protocol>("protocol");
  not_built(args);
}

}  // namespace corvelline::commands
