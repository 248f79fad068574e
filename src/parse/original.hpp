// Parts of a message as they stand in the raw bytes GMime read them from, for
// what must be kept exactly as it came (an attached message saved as a file
// keeps its line ends, folding and signatures).
#pragma once

#include <gmime/gmime.h>

#include <optional>
#include <string_view>

namespace corvelline::parse {

// The bytes of `part` in `raw`, the bytes `m` was read from: its body, from
// the end of its header block up to the line break before the boundary
// delimiter line that ends it (RFC 2046 §5.1.1), or to the end of `raw` for
// the message's own top part; with `with_headers`, its header block before
// that. Nothing when `part` is not in the multipart tree of `m` (at most
// `max_depth` multiparts above it) or its place in `raw` cannot be told.
std::optional<std::string_view> original(std::string_view raw, GMimeMessage* m, GMimeObject* part,
                                         bool with_headers);

}  // namespace corvelline::parse
