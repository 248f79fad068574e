#include "schedule/clock.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace corvelline::schedule {

namespace {
std::atomic<bool> set{false};
std::atomic<int64_t> fixed{0};
}  // namespace

int64_t now() {
  int64_t reading;
  if (set.load()) {
    reading = fixed.load();
  } else {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    reading = std::chrono::floor<std::chrono::seconds>(since).count();
  }
  return std::max<int64_t>(reading, 0);
}

namespace testing {
void set_now(std::optional<int64_t> seconds) {
  fixed.store(seconds.value_or(0));
  set.store(seconds.has_value());
}
}  // namespace testing

}  // namespace corvelline::schedule
