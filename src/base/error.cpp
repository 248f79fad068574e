#include "base/error.hpp"

namespace corvelline {

namespace {
std::string join(const std::vector<std::string>& chain) {
  std::string out;
  for (const auto& m : chain) {
    if (!out.empty()) out += ": ";
    out += m;
  }
  return out;
}
}  // namespace

Error::Error(std::string message) : chain_{std::move(message)}, text_(chain_.front()) {}

Error& Error::context(std::string outer) {
  chain_.insert(chain_.begin(), std::move(outer));
  text_ = join(chain_);
  return *this;
}

std::string err(const Error& e) { return join(e.chain()); }

}  // namespace corvelline
