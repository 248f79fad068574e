// The UIDVALIDITY (RFC 3501 §2.3.1.1) with which each folder was last
// listed, so that a uid from an old list never reaches a message that only
// carries the same number in a folder made anew: deleted and created again
// under its name, or its index rebuilt by the server.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvelline::imap {

// The refusal of a command on a uid, or of a list, after the folder's
// UIDVALIDITY changed since it was last listed.
inline constexpr std::string_view recreated =
    "the folder was recreated on the server since it was listed - reload the list";

// Kept in memory for the life of the program, for every account and folder
// listed; safe to use from any thread.
class Listed {
 public:
  // Notes that `folder` of account `id` is being listed with `validity`.
  // When it was listed before with another one, notes the new one and
  // fails with `recreated`: rows from the earlier list must go, and the
  // list asked again answers.
  void list(const std::string& id, const std::string& folder, std::optional<uint32_t> validity);

  // Fails with `recreated` when `folder` of account `id` was last listed
  // with another UIDVALIDITY than `validity`. A folder not listed yet, or a
  // server that names none, passes.
  void check(const std::string& id, const std::string& folder, std::optional<uint32_t> validity) const;

  // Forgets what the account's folders were listed with: its settings
  // changed, so its folders may be another server's now.
  void forget(const std::string& id);

 private:
  mutable std::mutex lock_;
  std::map<std::pair<std::string, std::string>, uint32_t> validity_;
};

}  // namespace corvelline::imap
