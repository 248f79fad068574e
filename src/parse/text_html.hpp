// Plain text shown as HTML.
#pragma once

#include <string>
#include <string_view>

namespace corvelline::parse {

// `text` escaped ("&", "<", ">"; quotes stay) inside a div that keeps its
// line breaks and blanks. Every word that starts with "https://" or "http://"
// and holds no double quote becomes a link to itself, without the trailing
// ",", ".", ")", ":" and ";" that follow it in the text. Words end at blanks,
// tabs and line breaks, and every separator comes back as it was.
//
// Each paragraph (a line, as the Unicode bidirectional algorithm cuts text)
// reads in the direction of its first strong character, an isolate's
// content passed over (rules P2 and P3); one without any takes its
// neighbours' direction, the one before it first. The div carries that
// direction as its dir when the whole text has one; otherwise it holds one
// div with its dir for each stretch of paragraphs of one direction, their
// line breaks inside. Text without any strong character has no dir.
std::string text_to_html(std::string_view text);

}  // namespace corvelline::parse
