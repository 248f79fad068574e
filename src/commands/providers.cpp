#include "accounts/providers.hpp"
#include "commands/commands.hpp"

namespace corvelline::commands {

Json providers(const Args&) {
  Json rows = Json::array();
  for (const auto& p : accounts::providers()) rows.push_back(accounts::to_json(p));
  return rows;
}

}  // namespace corvelline::commands
