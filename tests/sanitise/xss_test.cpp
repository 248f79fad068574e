// Hostile markup: every output must read back, in a whole-document parse as
// the reader frame does it, without a way to run script or leave the frame,
// and must come through a second sanitising pass unchanged.
#include <gtest/gtest.h>

#include <string>

#include "parse/sanitise.hpp"
#include "vectors.hpp"
#include "xss_corpus.hpp"

namespace corvelline::parse {
namespace {

TEST(Sanitise, XssCorpus) {
  for (const char* raw : kXssCorpus) {
    std::string in = raw;
    std::string out = sanitise(in);
    EXPECT_EQ(vectors(out), "") << "input: " << in << "\noutput: " << out;
    EXPECT_EQ(sanitise(out), out) << "input: " << in;
  }
}

TEST(Sanitise, NulBytesAndBrokenUtf8) {
  static const char raw[] =
      "<scr\0ipt>alert(1)</scr\0ipt><img src=x on\0error=alert(1)>\xff\xfe<a href=\"java\0script:x\">\xc3</a>\xe2\x82";
  const std::string in(raw, sizeof raw - 1);
  std::string out = sanitise(in);
  EXPECT_EQ(vectors(out), "");
  EXPECT_EQ(sanitise(out), out);
  EXPECT_EQ(out.find('\0'), std::string::npos);
}

// A numeric reference too large for 32 bits comes out of the parser as a
// stray byte; the output is still UTF-8, with U+FFFD in its place.
TEST(Sanitise, NumericReferencesPastThirtyTwoBits) {
  EXPECT_EQ(sanitise("<p>a&#6666666666666666b</p><a title=\"&#x999999999999;\">x</a>"),
            "<p>a\xEF\xBF\xBD" "b</p><a title=\"\xEF\xBF\xBD\" rel=\"noopener noreferrer\">x</a>");
}

TEST(Sanitise, CheckerSeesVectors) {
  EXPECT_EQ(vectors("<img src=x onerror=alert(1)>"), "event attribute onerror");
  EXPECT_EQ(vectors("<a href=\"jav&#x09;ascript:x\">x</a>"), "href with scheme javascript");
  EXPECT_EQ(vectors("<svg><style>x</style></svg>"), "foreign element");
  EXPECT_EQ(vectors("<base href=\"http://e/\">"), "element base");
}

TEST(Sanitise, CorpusOutputsKeepTheirSafeParts) {
  // The corpus must not pass by throwing everything away.
  EXPECT_EQ(sanitise("<a href=\"jav&#x09;ascript:alert(1)\">x</a>"), "<a rel=\"noopener noreferrer\">x</a>");
  EXPECT_EQ(sanitise("<style>a{content:\"</style><img src=x onerror=alert(1)>\"}</style>"),
            "<style>a{content:\"</style><img src=\"x\">\"}");
  EXPECT_EQ(sanitise("<style>p{}</stylex><img src=x onerror=alert(1)></style>"),
            "<style>p{}<\\/stylex><img src=x onerror=alert(1)></style>");
  EXPECT_EQ(sanitise("<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\">"),
            "<p title=\"&lt;/noscript&gt;&lt;img src=x onerror=alert(1)&gt;\"></p>");
  EXPECT_EQ(sanitise("<a href=\"data:text/html;base64,PHNjcmlwdD4=\">x</a>"),
            "<a href=\"data:text/html;base64,PHNjcmlwdD4=\" rel=\"noopener noreferrer\">x</a>");
  EXPECT_EQ(sanitise("<div style=\"background:url(javascript:alert(1))\">x</div>"),
            "<div style=\"background:url(javascript:alert(1))\">x</div>");
}

}  // namespace
}  // namespace corvelline::parse
