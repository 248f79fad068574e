// Message HTML read with a light scanner rather than a full HTML parser: its
// plain-text form, and the document title taken out before the body is shown.
// Both take any bytes and run in time linear in their size.
#pragma once

#include <string>
#include <string_view>

namespace corvelline::parse {

// The readable text of `html`: tags dropped, the content of script, style
// and title elements and of comments dropped, the usual character references
// decoded, white space collapsed, line breaks where br and block elements
// stand. Valid UTF-8 in gives valid UTF-8 out.
std::string html_to_text(std::string_view html);

// `html` without its title elements (start tag, text and end tag), which
// hold the document's name rather than body text; an unclosed title runs to
// the end, as an HTML parser reads it. Comments and the text of script and
// style elements are passed over unchanged.
std::string drop_title(std::string_view html);

}  // namespace corvelline::parse
