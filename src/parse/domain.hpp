// The domain of an address as the page shows it: in Unicode where that reads
// as what it is, in its ASCII form ("xn--...") where it could pass for
// another domain.
#pragma once

#include <string>
#include <string_view>

namespace corvelline::parse {

// `address` (UTF-8, as GMime gives it: internationalised domain labels
// decoded) with each label of its domain (after the last "@") that is not
// plain ASCII shown in its ASCII form (IDNA ToASCII, UTS #46) when it
// - is no valid internationalised label (IDNA2008 as UTS #46 reads it, with
//   the bidi and joiner rules);
// - mixes scripts beyond what one language writes with (ICU's spoof checker
//   at its highly restrictive level: Latin with Han and kana, with Han and
//   Bopomofo, or with Han and Hangul), holds invisible characters or digits
//   of several systems;
// - or is confusable with a label of plain ASCII letters and digits (its
//   confusable skeleton is ASCII: "аррӏе" in Cyrillic reads "apple").
// An invalid label has no ToASCII form; it is shown as "xn--" and the
// Punycode (RFC 3492) of its characters. The other labels stay as they are
// (plain IDNs in one script, "bücher", "пример", "例え"); the label
// separators of IDNA (U+3002, U+FF0E, U+FF61) are shown as ".".
// An address without "@", or whose domain is ASCII, comes back unchanged.
std::string shown_address(std::string_view address);

// A "mailto:" link `href` (RFC 6068) whose addresses, percent-decoded, have
// their domains as `shown_address` shows them, so that following the link
// puts into a new message the address the reader shows. The addresses are
// written back percent-encoded where they changed; the rest of the link
// (from "?") stays as it was. Any other link, one whose addresses are not
// UTF-8 once decoded, and one that needs no change come back unchanged.
std::string shown_mailto(std::string_view href);

// The Punycode (RFC 3492) of the UTF-8 text `label`, without "xn--"; of
// its first 63 characters followed by "…" when it is longer.
std::string punycode(std::string_view label);

}  // namespace corvelline::parse
