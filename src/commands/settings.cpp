#include "commands/commands.hpp"
#include "accounts/preferences.hpp"

namespace corvelline::commands {

Json settings(const Args&, imap::Pool&) {
  return with_context("could not read the settings", [] { return accounts::preferences::load(); });
}

}  // namespace corvelline::commands
