#include "base/tasks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace corvelline {
namespace {

using namespace std::chrono_literals;

// Libraries keep per-thread state that is cleaned up as the thread ends
// (OpenSSL's among them). That clean-up must be over once the pool is gone,
// or it runs while the process tears the library down and crashes it.
TEST(Tasks, ThePoolOutlivesItsWorkersOwnCleanUp) {
  struct Slow {
    std::atomic<int>* made;
    std::atomic<int>* ended;
    explicit Slow(std::atomic<int>* m, std::atomic<int>* e) : made(m), ended(e) { ++*made; }
    ~Slow() {
      std::this_thread::sleep_for(50ms);
      ++*ended;
    }
  };
  std::atomic<int> made = 0;
  std::atomic<int> ended = 0;
  {
    Tasks tasks;
    for (int i = 0; i < 4; ++i)
      tasks.spawn([&made, &ended] {
        thread_local Slow slow{&made, &ended};
        (void)slow;
        std::this_thread::sleep_for(10ms);
      });
  }
  EXPECT_GT(made.load(), 0);
  EXPECT_EQ(ended.load(), made.load());
}

}  // namespace
}  // namespace corvelline
