// The worker pool commands run on.
//
// Blocking work is the norm here (sockets, the credential store), so the
// pool never makes a task wait for another: when no worker is idle a new one
// starts. Idle workers end after a while.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace corvelline {

class Tasks {
 public:
  Tasks() = default;
  Tasks(const Tasks&) = delete;
  Tasks& operator=(const Tasks&) = delete;
  // Waits for every queued and running task.
  ~Tasks();

  void spawn(std::function<void()> task);

 private:
  void work();

  std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<std::function<void()>> queue_;
  size_t idle_ = 0;
  size_t workers_ = 0;
  bool stopping_ = false;
};

}  // namespace corvelline
