// One mutex per key (an account id), made on first use and kept for the
// life of the process, for work on one account that must not overlap.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace corvelline {

class KeyedMutex {
 public:
  std::mutex& operator[](const std::string& key) {
    std::lock_guard hold(mu_);
    auto& slot = locks_[key];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::unique_ptr<std::mutex>, std::less<>> locks_;
};

}  // namespace corvelline
