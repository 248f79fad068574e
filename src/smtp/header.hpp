// Writing header fields of outgoing mail: RFC 2047 encoded words, display
// names, RFC 2231 file names, media types and folding (RFC 5322 section
// 2.2.3). Every result is ASCII.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "smtp/address.hpp"

namespace corvelline::smtp {

// Unstructured text (RFC 2047 section 5 (1)): words with bytes outside
// printable ASCII, or that could be read as encoded words, become UTF-8
// encoded words of at most 75 characters; adjacent such words share them.
std::string encode_text(std::string_view text);

// A display name: atoms as they are, other ASCII as one quoted string, a
// name with anything else as encoded words (RFC 2047 section 5 (3)).
std::string encode_phrase(std::string_view name);

// `name <address>`, or the bare address when the mailbox has no name.
std::string mailbox_text(const Mailbox& m);

// "attachment" with the filename parameter: a quoted string when the name
// is printable ASCII without quotes or backslashes, else the RFC 2231 form
// in UTF-8, split into numbered sections when long.
std::string attachment_disposition(std::string_view filename);

// `text` when it is a media type (type "/" subtype, then parameters of
// tokens or quoted strings; RFC 2045 section 5.1), written as
// "type/subtype; name=value"; nothing otherwise.
std::optional<std::string> media_type(std::string_view text);

// "Name: value" with CR LF, folded before blanks (never inside a quoted
// string) so that lines stay within 78 characters where a blank allows.
std::string header_line(std::string_view name, std::string_view value);

}  // namespace corvelline::smtp
