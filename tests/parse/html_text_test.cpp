#include "parse/html_text.hpp"

#include <gtest/gtest.h>

namespace corvelline::parse {
namespace {

TEST(HtmlToText, ReadableText) {
  const std::pair<std::string, std::string> cases[] = {
      {"<p>Hello <b>world</b></p><p>Second</p>", "Hello world\nSecond"},
      {"<html><head><title>Name</title><style>p{x:y}</style><script>a<b</script></head>"
       "<body>Body</body></html>",
       "Body"},
      {"a<br>b<BR/>c<br><br><br>d", "a\nb\nc\n\nd"},
      {"fish &amp; chips &lt;3 &#233;&#xe9; &nbsp;x &unknown; &", "fish & chips <3 éé \xC2\xA0x &unknown; &"},
      {"  lots   of\n\n  space  ", "lots of space"},
      {"<!-- hidden --><a href=\"x>y\">link</a>", "link"},
      {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a b\nc"},
      {"1 < 2 and <3", "1 < 2 and <3"},
      {"<p>unclosed <script>everything after", "unclosed"},
      {"&#0; &#xD800; &#99999999;", "\xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD"},
  };
  for (const auto& [html, want] : cases) EXPECT_EQ(html_to_text(html), want) << html;
}

// Markup that a scan of the text reads as the start of a title or script,
// where the HTML parse reads text or a comment: the body after it stays.
TEST(HtmlToText, KeepsTextAfterWhatOnlyLooksLikeRawText) {
  const std::pair<std::string, std::string> cases[] = {
      {"<textarea><title></textarea><p>Body text</p>", "<title>\nBody text"},
      {"<textarea><script></textarea><p>Body text</p>", "<script>\nBody text"},
      {"<xmp><title></xmp><p>Body text</p>", "<title>\nBody text"},
      {"<iframe><title></iframe><p>Body text</p>", "<title>\nBody text"},
      {"<p>Hello</ <title>></p><p>Body text</p>", "Hello>\nBody text"},
      {"<plaintext><title>Body text", "<title>Body text"},
  };
  for (const auto& [html, want] : cases) EXPECT_EQ(html_to_text(html), want) << html;
}

}  // namespace
}  // namespace corvelline::parse
