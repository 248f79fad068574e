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

// Texts that are canonically equal but for case give one form, composed.
TEST(Text, FoldedFormsMatchCanonicallyEqualText) {
  const std::string composed = "Ti\u1EBFng Vi\u1EC7t";  // "Tiếng Việt", one character per letter
  for (const std::string& same : {composed, std::string("Tie\u0302\u0301ng Vie\u0323\u0302t"),
                                 std::string("TIE\u0302\u0301NG VIE\u0302\u0323T"), std::string("TI\u1EBENG VI\u1EC6T")})
    EXPECT_EQ(folded(same), "ti\u1EBFng vi\u1EC7t") << same;
  EXPECT_EQ(folded("STRASSE Stra\u00DFe"), "strasse strasse");
  EXPECT_EQ(folded("\u212Bngstr\u00F6m"), "\u00E5ngstr\u00F6m");
  EXPECT_EQ(folded("\u0391\u0301\u03A3"), "\u03AC\u03C3");
  EXPECT_EQ(folded("a\xFF"), "a\uFFFD");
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
