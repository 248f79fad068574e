#include "accounts/store.hpp"
#include "commands/commands.hpp"
#include "password/plan.hpp"

namespace corvelline::commands {

Json password_plan(const Args& args) {
  auto account = args.required<std::string>("account");
  return password::to_json(password::plan(accounts::get(account)));
}

}  // namespace corvelline::commands
