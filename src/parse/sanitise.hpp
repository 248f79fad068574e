// The reader's HTML sanitiser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvelline::parse {

// Message HTML made safe to show beside the command bridge. The input is
// parsed as a body fragment by the HTML5 algorithm (ill-formed UTF-8 read as
// U+FFFD); only allowed elements in the HTML namespace, allowed attributes
// and URL values with allowed schemes survive, every a element gets
// rel="noopener noreferrer", script and HTML title elements go with their
// content, comments go, and every text and attribute
// value is written escaped (style content, the one raw text kept, cannot
// close its element). The result reads back as the same tree, so a second
// pass returns it unchanged. Input nested too deeply, with too many
// attributes on one tag, or whose parse and output would exceed the memory
// or time budget (both grow with the size of the input: 8 bytes of tree and
// output per byte of input plus 16 MB, 2 s of CPU time plus 0.25 s per
// megabyte), comes back as its source text, escaped, in a pre-wrap div.
// Never throws except std::bad_alloc.
std::string sanitise(std::string_view html);

// sanitise, or nothing where it would give up and show the source as text:
// for HTML the user puts into a message, where its source is never what was
// meant. Never throws except std::bad_alloc.
std::optional<std::string> sanitise_markup(std::string_view html);

// What a message's HTML sets for its whole body, on its body element or else
// on its html element, as a browser reads the whole document (where such a
// tag comes more than once, the first value of each attribute counts).
// `dir` is "ltr", "rtl" or "auto" (in lower case), or empty where none of
// these is set: any other value counts as none, as a browser takes it.
// `lang` is empty where none is set or the value is empty. Nothing is found
// where the parse would go over the sanitiser's budget. Never throws except
// std::bad_alloc.
struct BodyDirection {
  std::string dir;
  std::string lang;
};
BodyDirection body_direction(std::string_view html);

// `fragment` (sanitise's output) inside a div with the direction and the
// language `body` sets, or as it is where it sets neither.
std::string directed(std::string fragment, const BodyDirection& body);

namespace detail {

// sanitise without folding the input's text runs before the parse
// (parse/html_fold.hpp): the reference that sanitise must always equal.
std::string sanitise_unfolded(std::string_view html);

}  // namespace detail

}  // namespace corvelline::parse
