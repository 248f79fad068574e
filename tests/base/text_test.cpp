#include <gtest/gtest.h>

#include "base/text.hpp"

namespace corvelline::text {
namespace {

TEST(Text, TrimAndWordsUseUnicodeWhiteSpace) {
  const std::string nbsp = "\xC2\xA0", ideographic = "\xE3\x80\x80", em = "\xE2\x80\x83";
  EXPECT_EQ(trim(" \t\r\nabc \r\n"), "abc");
  EXPECT_EQ(trim(nbsp + "caf\xC3\xA9" + ideographic), "caf\xC3\xA9");
  EXPECT_EQ(trim_end("x" + em + "\r\n"), "x");
  EXPECT_EQ(trim_start(em + "x "), "x ");
  EXPECT_EQ(trim(nbsp + em), "");
  // A lone continuation byte is not white space and stops trimming.
  EXPECT_EQ(trim_end("a\x80 "), "a\x80");
  EXPECT_EQ(words("1 abc" + nbsp + "x"), (std::vector<std::string_view>{"1", "abc", "x"}));
  EXPECT_EQ(words("  "), std::vector<std::string_view>{});
  EXPECT_EQ(lower("INVOICE \xC3\x89T\xC3\x89"), "invoice \xC3\xA9t\xC3\xA9");
  EXPECT_EQ(lower("\xC4\xB0STANBUL"), "i\xCC\x87stanbul");
  EXPECT_EQ(lower("\xCE\x9F\xCE\xA3 \xCE\xA3"), "\xCE\xBF\xCF\x82 \xCF\x83");
  EXPECT_TRUE(iequals_ascii("\\SEEN", "\\Seen"));
  EXPECT_FALSE(iequals_ascii("\\Seen", "\\Seen "));
}

TEST(Text, ExcerptCutsLongTextAtACharacter) {
  EXPECT_EQ(excerpt("short"), "short");
  EXPECT_EQ(excerpt(std::string(40, 'x')), std::string(40, 'x'));
  EXPECT_EQ(excerpt(std::string(41, 'x')), std::string(40, 'x') + "\u2026");
  // "é" takes two bytes; the cut falls before it rather than inside.
  EXPECT_EQ(excerpt("abc\u00e9def", 4), "abc\u2026");
  EXPECT_EQ(excerpt("abc\u00e9def", 5), "abc\u00e9\u2026");
  EXPECT_EQ(excerpt(std::string(100u << 20, 'y')).size(), 40u + 3u);
}

}  // namespace
}  // namespace corvelline::text
