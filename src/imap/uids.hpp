// UID sets as a server writes them in its answers (RFC 3501 §9
// sequence-set, without "*"), and the COPYUID code that names copies by
// them (RFC 4315 §3).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvelline::imap {

// A UID set as closed ranges, in order, none touching another.
using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

// The ranges of a UID set such as "4,7:9" or "9:7"; empty when `set` is not
// one (a "*", a 0, a number over 32 bits, anything else).
Ranges uid_ranges(std::string_view set);

// The UID set of `uids` as written in a command: "9,4,7", in their order.
std::string uid_set(const std::vector<uint32_t>& uids);

// Whether every UID of `inner` is in `outer`; false for an empty `inner`.
bool covers(const Ranges& outer, const Ranges& inner);

// What a response code "COPYUID validity source-set target-set" names.
struct Copied {
  Ranges from;     // the UIDs copied
  std::string to;  // the copies' UIDs in the target, as the server wrote them
};
// Nothing for a code of another name or one whose sets do not read.
std::optional<Copied> copyuid(std::string_view code);

}  // namespace corvelline::imap
