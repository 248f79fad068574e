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

}  // namespace
}  // namespace corvelline::text
