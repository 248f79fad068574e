#include "lib/commands.hpp"
#include "lib/error.hpp"

namespace corvelline::commands {

void not_built(const Args& args) {
  throw Error("the command " + args.command() + " is not available in this build yet");
}

}  // namespace corvelline::commands
