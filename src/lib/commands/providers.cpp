#include "lib/commands.hpp"

namespace corvelline::commands {

Json providers(const Args& args) {
  not_built(args);
}

}  // namespace corvelline::commands
