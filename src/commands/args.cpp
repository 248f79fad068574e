#include "commands/args.hpp"

namespace corvelline {

Json* Args::find(std::string_view key) const {
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

void Args::fail(std::string_view key, const std::string& message) const {
  throw Error("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + message);
}

}  // namespace corvelline
