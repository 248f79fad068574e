// Encoded words (RFC 2047) in header values.
//
// GMime 3.2 joins the encoded text of neighbouring B-encoded words of one
// charset before decoding it, and its Base64 decoder stops at the first "="
// pad: whatever follows a padded word is lost ("=?utf-8?B?QW5uYQ==?=
// =?utf-8?B?IE3DvGxsZXI=?=" reads "Anna"), and an unpadded word loses its
// last bytes. Here each word is decoded on its own into bytes, the bytes of
// neighbouring words of one charset are joined (a character may be split
// across two words), and only then converted to UTF-8.
//
// A word is "=?" charset ["*" language] "?" B or Q "?" encoded text "?=".
// As GMime does, it is found anywhere in a value, also inside a longer word
// or a quoted string. Words are neighbours when nothing but white space
// stands between them, and that white space is dropped (RFC 2047 §6.2). A
// word whose text does not decode (a B text that is not Base64) stays as
// written and counts as plain text, so the white space beside it stays. The
// charset is read by parse/charset.hpp (`to_utf8`); outside parameter values,
// text in a visual charset is held in the order it is stored
// (`in_stored_order`).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "parse/charset.hpp"

namespace corvelline::parse {

enum class Field {
  text,       // unstructured text
  addresses,  // an address list (RFC 5322 §3.4)
  parameter,  // a parameter value: a file name, whose direction controls the
              // page shows as marks, so that text in a visual charset is
              // not held in stored order (parse/charset.hpp)
};

// `value` with each run of neighbouring words replaced by one word,
// "=?UTF-8?B?" the run's decoded text "?=", and everything else left as it
// is. GMime's own readers (its text decoder, its address and parameter
// parsers) read a single word right, so they then give the text above. In an
// address list a run within angle brackets, or next to "@" or ".", is part
// of an address and stays as written.
//
// An "=?" that no "?=" follows is text as written, but GMime's loose readers
// look for the end of a word from each such "=?" to the end of what they are
// given: quadratic time in a value full of them. When that looking would
// pass over more than `unclosed_budget` bytes, each such "=?", with the text
// up to the next white space or special (RFC 5322 §3.2.3, but ".") and the
// white space before it when that follows text, is also given as one word of
// that text, Q-encoded (bytes that are not UTF-8 read as Windows-1252),
// outside an address as above. What is left then costs GMime's readers
// linear time.
std::string whole_words(std::string_view value, Field field = Field::text);

// `value` with only the unclosed "=?" written as `whole_words` writes them;
// runs of words stay as written.
std::string quiet_unclosed(std::string_view value, Field field = Field::text);

// How many bytes GMime's readers may look through from unclosed "=?" in one
// value before `whole_words` writes them as words.
inline constexpr size_t unclosed_budget = 4 * 1024;

// Whether `value` holds a word.
bool has_word(std::string_view value);

// An unstructured header value (raw: folded, words as written) as text:
// unfolded and trimmed, the raw bytes read as parse/charset.hpp's
// `header_bytes` reads them under `declared` (held in stored order when that
// is a visual charset and `field` is not a parameter), and every run of
// words decoded as above. Valid UTF-8.
std::string header_text(std::string_view raw, const Encoding* declared = nullptr, Field field = Field::text);

}  // namespace corvelline::parse
