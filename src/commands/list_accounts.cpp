#include "accounts/store.hpp"
#include "commands/commands.hpp"

namespace corvelline::commands {

Json list_accounts(const Args&) {
  Json out = Json::array();
  for (const auto& a : accounts::load()) out.push_back(accounts::to_json(a));
  return out;
}

}  // namespace corvelline::commands
