#include "commands/commands.hpp"
#include "commands/preferences.hpp"

namespace corvelline::commands {

Json settings(const Args&, imap::Pool&) {
  return with_context("could not read the settings", [] { return preferences::load(); });
}

}  // namespace corvelline::commands
