#include "parse/text_html.hpp"

#include <gtest/gtest.h>

namespace corvelline::parse {
namespace {

std::string wrap(const std::string& inner) {
  return "<div style=\"white-space:pre-wrap;word-break:break-word;font-family:inherit\">" + inner + "</div>";
}

TEST(TextToHtml, EscapesAndLinks) {
  const std::pair<std::string, std::string> cases[] = {
      {"a <b> &", "a &lt;b&gt; &amp;"},
      {"say \"hi\" 'there'", "say \"hi\" 'there'"},
      {"", ""},
      {"two  blanks ", "two  blanks "},
      {"see https://example.com/a/b).",
       "see <a href=\"https://example.com/a/b\">https://example.com/a/b</a>)."},
      {"http://x.org/?a=1&b=2;", "<a href=\"http://x.org/?a=1&amp;b=2\">http://x.org/?a=1&amp;b=2</a>;"},
      {"https://example.com/\"quoted\"", "https://example.com/\"quoted\""},
      {"HTTPS://EXAMPLE.COM", "HTTPS://EXAMPLE.COM"},
      {"ftp://example.com", "ftp://example.com"},
      {"(https://example.com)", "(https://example.com)"},
      {".,;:)", ".,;:)"},
      {"https://", "<a href=\"https://\">https://</a>"},
      // A ";" that closes an escape belongs to its character, not to the
      // punctuation after a link.
      {"https://x.org/?c=<2> and https://x.org/a&, https://x.org/b>;.",
       "<a href=\"https://x.org/?c=&lt;2&gt;\">https://x.org/?c=&lt;2&gt;</a> and "
       "<a href=\"https://x.org/a&amp;\">https://x.org/a&amp;</a>, "
       "<a href=\"https://x.org/b&gt;\">https://x.org/b&gt;</a>;."},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(text_to_html(text), wrap(want)) << text;
}

// A link at the end of a line ends there: the next line's first word is not
// swallowed into it, and every line break and tab comes back as it was.
TEST(TextToHtml, LinkEndsAtLineBreaksAndTabs) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://a.example/x\nnext line",
       "<a href=\"https://a.example/x\">https://a.example/x</a>\nnext line"},
      {"https://a.example/x.\r\nnext",
       "<a href=\"https://a.example/x\">https://a.example/x</a>.\r\nnext"},
      {"go\thttps://b.example\tnow", "go\t<a href=\"https://b.example\">https://b.example</a>\tnow"},
      {"line\nhttps://c.example", "line\n<a href=\"https://c.example\">https://c.example</a>"},
      {"https://d.example after", "<a href=\"https://d.example\">https://d.example</a> after"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(text_to_html(text), wrap(want)) << text;
}

}  // namespace
}  // namespace corvelline::parse
