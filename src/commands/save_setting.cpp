#include "commands/commands.hpp"
#include "accounts/preferences.hpp"

namespace corvelline::commands {

Json save_setting(const Args& args, imap::Pool&) {
  const auto key = args.required<std::string>("key");
  const auto value = args.required<Json>("value");
  with_context("could not save the setting", [&] { accounts::preferences::keep(key, value); });
  return nullptr;
}

}  // namespace corvelline::commands
