#include "parse/flowed.hpp"

#include <gtest/gtest.h>

#include <string>

#include "parse/full.hpp"

namespace corvelline::parse {
namespace {

TEST(Flowed, JoinsSoftBreaksOnly) {
  struct Case {
    const char* name;
    std::string text;
    bool delsp;
    std::string want;
  } cases[] = {
      {"a break inside a word, delsp", "the wonder \nfully green\n", true, "the wonderfully green\n"},
      {"a break between words, delsp", "looks  \ngreen", true, "looks green"},
      {"without delsp the blank stays", "the wonder \nfully", false, "the wonder fully"},
      {"a paragraph of three lines", "one \ntwo \nthree\nnext", false, "one two three\nnext"},
      {"hard breaks stay", "one\ntwo\n\nthree\n", true, "one\ntwo\n\nthree\n"},
      {"quoted lines join at their depth", "> Did the roses make it through the  \n> winter?\n", true,
       "> Did the roses make it through the winter?\n"},
      {"deeper quotes keep their depth", ">> old \n>> words\n> new\n", false, ">> old words\n> new\n"},
      {"a change of depth ends a paragraph", "> said \n>> before\n", true, "> said\n>> before\n"},
      {"an empty quoted line stays", "> a\n>\n> b", false, "> a\n>\n> b"},
      {"space-stuffing goes", " From the shop \n >not a quote\n", false, "From the shop >not a quote\n"},
      {"a blank after the stuffing is text", ">  lead \n>  more", true, ">  lead more"},
      {"the signature separator is never joined", "Best \n-- \nAnn  \nExample", true, "Best\n-- \nAnn Example"},
      {"a quoted signature separator too", "> x \n> -- \n> sig", false, "> x \n> -- \n> sig"},
      {"a flowed last line", "end ", true, "end"},
      {"empty", "", true, ""},
      {"only a line break", "\n", true, "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unflowed(c.text, c.delsp), c.want);
  }
}

// Which parts are read as flowed: text/plain that says so, in any letter
// case; delsp only where it says yes.
TEST(Flowed, OnlyTextPlainThatSaysSo) {
  const std::string body = "the wonder \r\nfully\r\n";
  struct Case {
    std::string type, text;
  } cases[] = {
      {"text/plain; charset=us-ascii; delsp=yes; format=flowed", "the wonderfully\n"},
      {"TEXT/Plain; Format=\"Flowed\"; DelSp=YES", "the wonderfully\n"},
      {"text/plain; format=flowed", "the wonder fully\n"},
      {"text/plain; format=flowed; delsp=no", "the wonder fully\n"},
      {"text/plain; format=fixed; delsp=yes", "the wonder \nfully\n"},
      {"text/plain", "the wonder \nfully\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto f = full(1, "Content-Type: " + c.type + "\r\n\r\n" + body);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->text, c.text);
    EXPECT_NE(f->html.find(">" + c.text + "</div>"), std::string::npos) << f->html;
  }
  auto html = full(1, "Content-Type: text/html; format=flowed; delsp=yes\r\n\r\n<pre>the wonder \r\nfully</pre>");
  ASSERT_TRUE(html);
  EXPECT_NE(html->html.find("the wonder \nfully"), std::string::npos) << html->html;
}

}  // namespace
}  // namespace corvelline::parse
