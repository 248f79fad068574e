// Small text helpers shared by the modules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvelline::text {

// Whether `cp` has the Unicode White_Space property.
bool is_space(char32_t cp);

// `s` (UTF-8) without Unicode white space at the start, the end, or both.
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
std::string_view trim(std::string_view s);

// The words of `s` (UTF-8), split at runs of Unicode white space.
std::vector<std::string_view> words(std::string_view s);

// Full Unicode lower case of UTF-8 text.
std::string lower(std::string_view s);

// `s` (UTF-8) in the form in which texts are compared regardless of case
// and of how their characters are composed: decomposed (NFD), case folded
// (full folding: "ß" is "ss"), then composed again (NFC), so that equal
// texts give equal forms (Unicode's canonical caseless match), a part of one
// is found in the other, and the result reads as the text does. Invalid
// UTF-8 reads as U+FFFD; the text ends at a NUL.
std::string folded(std::string_view s);

// Appends `c` to `out` as UTF-8; NUL, surrogates and values past U+10FFFF
// become U+FFFD, so the output is always valid text for a page.
void append_utf8(std::string& out, char32_t c);

// Whether every byte of `s` is ASCII.
bool is_ascii(std::string_view s);

// What an error text quotes of input it refuses: `s` when it has at most
// `limit` bytes, else its first bytes up to a character boundary within
// `limit`, followed by "…" (U+2026), so that a huge input never makes a
// huge message.
std::string excerpt(std::string_view s, size_t limit = 40);

// `s` with each "%" and two hex digits turned into the byte they name
// (RFC 3986 §2.1); a "%" without two hex digits after it stays as it is.
std::string percent_decoded(std::string_view s);

// ASCII-only case-insensitive equality, as IMAP compares flags and atoms.
bool iequals_ascii(std::string_view a, std::string_view b);

}  // namespace corvelline::text
