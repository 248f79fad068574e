// The scheduled messages this process is acting on (a pass delivering one,
// a cancel taking one away), so that two of them never act on one message
// at once. Between processes, claims do that (claim.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvelline::schedule {

// The refusal of an action on a message that is being delivered.
inline constexpr std::string_view being_sent = "this message is being sent now";

// Holds message `uid` of `folder` of account `account` for as long as it
// lives, unless something else in this process holds it already; then it
// holds nothing (false).
class InHand {
 public:
  InHand(const std::string& account, const std::string& folder, uint32_t uid);
  ~InHand();
  InHand(const InHand&) = delete;
  InHand& operator=(const InHand&) = delete;
  explicit operator bool() const { return !key_.empty(); }

 private:
  std::string key_;  // empty when nothing is held
};

}  // namespace corvelline::schedule
