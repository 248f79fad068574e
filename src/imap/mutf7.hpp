// Mailbox names in modified UTF-7 (RFC 3501 §5.1.3), as servers list
// non-ASCII names to clients that did not enable UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvelline::imap {

// `name` decoded to UTF-8 ("Gel&APY-schte" gives "Gelöschte", "&-" gives
// "&"), or nothing when it is not valid modified UTF-7: a byte outside
// printable ASCII, a shift that is not closed with "-" or holds a character
// outside modified Base64, bits left over, or a lone surrogate.
std::optional<std::string> decode_mutf7(std::string_view name);

}  // namespace corvelline::imap
