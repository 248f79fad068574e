#include "lib/commands.hpp"

namespace corvelline::commands {

Json list_accounts(const Args& args) {
  not_built(args);
}

}  // namespace corvelline::commands
