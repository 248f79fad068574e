// What an operation that should fail said.
#pragma once

#include <functional>
#include <string>

#include "base/error.hpp"

namespace corvelline::testing {

// The text `err` gives for the `Error` that `f` throws, or "no failure".
inline std::string failure(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return err(e);
  }
  return "no failure";
}

inline bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace corvelline::testing
