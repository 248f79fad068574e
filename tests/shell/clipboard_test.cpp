// What the shell makes of HTML on the clipboard before it decides to read a
// picture offered beside it: whether the HTML says more than the picture.
#include <gtest/gtest.h>

#include <string>

#include "shell/clipboard.hpp"

namespace corvelline::shell {
namespace {

// Which the HTML shows: "text" (whatever else), "pictures" (and no text) or
// "nothing".
std::string shows(const std::string& html) {
  HtmlLook look = look_at_html(html);
  return look.text ? "text" : look.pictures ? "pictures" : "nothing";
}

TEST(ClipboardHtml, TellsPicturesFromText) {
  struct Case {
    const char* name;
    std::string html;
    const char* shows;
  };
  const Case cases[] = {
      {"nothing", "", "nothing"},
      {"a browser's copied picture", "<meta charset='utf-8'><img src=\"https://example.com/a.png\" alt=\"A cat\"/>",
       "pictures"},
      {"in a whole document", "<html><body>\n<!--StartFragment--><IMG SRC=a.png><!--EndFragment-->\n</body></html>",
       "pictures"},
      {"linked, with blanks", "<a href=\"x\">&nbsp;<img src=a.png>&#160;\xC2\xA0</a>", "pictures"},
      {"a closing bracket in a value", "<img alt=\"a > b\" src=a.png>", "pictures"},
      {"a style sheet and a title", "<title>Page</title><style>p{x:y}</style><img src=a.png>", "pictures"},
      {"a doctype and a conditional comment", "<!DOCTYPE html><![if !vml]><img src=a.png><![endif]>", "pictures"},
      {"an unclosed quote", "<img alt=\"x src=a.png>Hidden", "pictures"},
      {"no picture, no text", "<p><br></p>", "nothing"},
      {"text beside the picture", "<p>Look <img src=a.png></p>", "text"},
      {"an apostrophe in a bare value", "<img alt=don't src=a.png><p>Hello</p>", "text"},
      {"text after a comment", "<!-- x --><img src=a.png>Caption", "text"},
      {"a reference", "<img src=a.png>&amp;", "text"},
      {"a bare angle bracket", "<img src=a.png> < 3", "text"},
  };
  for (const Case& c : cases) EXPECT_EQ(shows(c.html), c.shows) << c.name;
}

}  // namespace
}  // namespace corvelline::shell
