// The one clock of scheduling and snoozing, which tests can set.
#pragma once

#include <cstdint>
#include <optional>

namespace corvelline::schedule {

// Now in whole Unix seconds, fractions dropped; a clock that reads before
// 1970 gives 0. Reads the system clock unless a test has set it.
int64_t now();

namespace testing {
// From now on `now` reads `seconds` instead of the system clock (a value
// below 0 still gives 0); nullopt goes back to the system clock. For tests
// only: the program never calls it.
void set_now(std::optional<int64_t> seconds);
}  // namespace testing

}  // namespace corvelline::schedule
