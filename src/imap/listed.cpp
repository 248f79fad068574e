#include "imap/listed.hpp"

#include "base/error.hpp"

namespace corvelline::imap {

void Listed::list(const std::string& id, const std::string& folder, std::optional<uint32_t> validity) {
  if (!validity) return;
  bool changed = false;
  {
    std::lock_guard hold(lock_);
    auto [it, added] = validity_.try_emplace({id, folder}, *validity);
    if (!added && it->second != *validity) {
      it->second = *validity;
      changed = true;
    }
  }
  if (changed) throw Error(std::string(recreated));
}

void Listed::check(const std::string& id, const std::string& folder, std::optional<uint32_t> validity) const {
  if (!validity) return;
  std::lock_guard hold(lock_);
  auto it = validity_.find({id, folder});
  if (it != validity_.end() && it->second != *validity) throw Error(std::string(recreated));
}

void Listed::forget(const std::string& id) {
  std::lock_guard hold(lock_);
  auto it = validity_.lower_bound({id, std::string()});
  while (it != validity_.end() && it->first.first == id) it = validity_.erase(it);
}

}  // namespace corvelline::imap
