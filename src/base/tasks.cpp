#include "base/tasks.hpp"

#include <chrono>
#include <thread>

namespace corvelline {

Tasks::~Tasks() {
  std::unique_lock lock(mu_);
  stopping_ = true;
  wake_.notify_all();
  done_.wait(lock, [&] { return workers_ == 0; });
}

void Tasks::spawn(std::function<void()> task) {
  std::lock_guard lock(mu_);
  queue_.push_back(std::move(task));
  if (idle_ >= queue_.size()) {
    wake_.notify_one();
    return;
  }
  ++workers_;
  std::thread([this] { work(); }).detach();
}

void Tasks::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    while (!queue_.empty()) {
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      task = nullptr;
      lock.lock();
    }
    if (stopping_) break;
    ++idle_;
    bool woken = wake_.wait_for(lock, std::chrono::seconds(30), [&] { return !queue_.empty() || stopping_; });
    --idle_;
    if (!woken) break;
  }
  if (--workers_ == 0) done_.notify_all();
}

}  // namespace corvelline
