// Parameter values written with a charset of their own (RFC 2231 §4), read
// by the label table of parse/charset.hpp instead of GMime's converters.
#pragma once

#include <string>
#include <string_view>

namespace corvelline::parse {

// `header` (a Content-Type or Content-Disposition value, unfolded) with each
// parameter written with a charset, pieces continued over several
// parameters (RFC 2231 §3) joined, given as one parameter "name*=utf-8''"
// followed by its text as UTF-8, percent-encoded, in the place of its first
// piece; the text is read from the bytes of all its pieces, in the order of
// their numbers, by `to_utf8` under the charset its first piece names.
// Everything else stays as written; a header whose parameters cannot be
// read as RFC 2045 §5.1 writes them stays whole.
std::string utf8_extended(std::string_view header);

}  // namespace corvelline::parse
