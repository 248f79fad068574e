#include "base/tasks.hpp"

#include <chrono>
#include <thread>

namespace corvelline {

Tasks::~Tasks() {
  std::list<std::thread> threads;
  {
    std::unique_lock lock(mu_);
    stopping_ = true;
    wake_.notify_all();
    done_.wait(lock, [&] { return workers_ == 0; });
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
}

void Tasks::spawn(std::function<void()> task) {
  std::lock_guard lock(mu_);
  queue_.push_back(std::move(task));
  if (idle_ >= queue_.size()) {
    wake_.notify_one();
    return;
  }
  // Workers that ended after an idle spell are joined here, so that their
  // threads do not pile up; they have left `work` and need no lock.
  for (const auto& id : ended_) {
    for (auto it = threads_.begin(); it != threads_.end(); ++it) {
      if (it->get_id() != id) continue;
      it->join();
      threads_.erase(it);
      break;
    }
  }
  ended_.clear();
  ++workers_;
  threads_.emplace_back([this] { work(); });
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
  ended_.push_back(std::this_thread::get_id());
  if (--workers_ == 0) done_.notify_all();
}

}  // namespace corvelline
