// Message HTML read with a light scanner rather than a full HTML parser: its
// plain-text form. Takes any bytes and runs in time linear in their size.
#pragma once

#include <string>
#include <string_view>

namespace corvelline::parse {

// The readable text of `html`: tags dropped, the content of script, style
// and title elements and of comments dropped, the usual character references
// decoded, white space collapsed, line breaks where br and block elements
// stand. Valid UTF-8 in gives valid UTF-8 out.
std::string html_to_text(std::string_view html);

}  // namespace corvelline::parse
