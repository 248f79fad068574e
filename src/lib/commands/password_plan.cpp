#include "lib/commands.hpp"

namespace corvelline::commands {

Json password_plan(const Args& args) {
  [[maybe_unused]] auto account = args.required<std::string>("account");
  not_built(args);
}

}  // namespace corvelline::commands
