// Whether pieces of text stand in a text in a given order: what a message
// shows or sends, where what lies between them is not the test's business.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvelline::testing {

// Success when each of `pieces` stands in `text` after the one before it.
inline ::testing::AssertionResult in_order(const std::string& text, const std::vector<std::string>& pieces) {
  size_t at = 0;
  for (const auto& p : pieces) {
    at = text.find(p, at);
    if (at == std::string::npos) return ::testing::AssertionFailure() << "no \"" << p << "\" in order in " << text;
    at += p.size();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace corvelline::testing
