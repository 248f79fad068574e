#include "accounts/account.hpp"
#include "accounts/providers.hpp"
#include "commands/commands.hpp"

namespace corvelline::commands {

Json guess_settings(const Args& args) {
  auto email = args.required<std::string>("email");
  auto provider = args.required<std::string>("provider");
  auto protocol = args.required<accounts::Protocol>("protocol");
  return accounts::to_json(accounts::settings_for(email, provider, protocol));
}

}  // namespace corvelline::commands
