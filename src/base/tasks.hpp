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
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace corvelline {

class Tasks {
 public:
  Tasks() = default;
  Tasks(const Tasks&) = delete;
  Tasks& operator=(const Tasks&) = delete;
  // Waits for every queued and running task, and for the workers to be
  // gone: a thread's own clean-up (its thread-local state in OpenSSL and
  // GLib) must not run while the process tears those libraries down.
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
  std::list<std::thread> threads_;       // every worker not yet joined
  std::vector<std::thread::id> ended_;  // workers that left `work`, to be joined
};

}  // namespace corvelline
