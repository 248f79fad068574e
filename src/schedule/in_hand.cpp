#include "schedule/in_hand.hpp"

#include <mutex>
#include <set>

namespace corvelline::schedule {

namespace {
std::mutex mu;
std::set<std::string, std::less<>> held;
}  // namespace

InHand::InHand(const std::string& account, const std::string& folder, uint32_t uid) {
  // The parts cannot run into each other: a length goes before each name.
  std::string key = std::to_string(account.size()) + ":" + account + std::to_string(folder.size()) + ":" + folder +
                    std::to_string(uid);
  std::lock_guard hold(mu);
  if (held.insert(key).second) key_ = std::move(key);
}

InHand::~InHand() {
  if (key_.empty()) return;
  std::lock_guard hold(mu);
  held.erase(key_);
}

}  // namespace corvelline::schedule
