// The direction and language a message's HTML sets for its whole body, on
// the html or the body element, which the sanitised fragment leaves out:
// read as a browser reads the document, and carried around the fragment.
#include <gtest/gtest.h>

#include <string>

#include "parse/sanitise.hpp"

namespace corvelline::parse {
namespace {

struct Case {
  const char* name;
  std::string html;
  std::string dir;
  std::string lang;
};

const Case kCases[] = {
    {"on the html element", "<html dir=\"rtl\" lang=\"he\"><head></head><body><p>שלום</p></body></html>", "rtl", "he"},
    {"on the body element", "<html><body dir=\"rtl\" lang=\"ar\"><p>مرحبا</p></body></html>", "rtl", "ar"},
    {"tags and values in any case", "<HTML><BODY DIR=RTL>x", "rtl", ""},
    {"auto", "<body dir=auto>x", "auto", ""},
    {"the body's over the html element's", "<html dir=\"rtl\" lang=\"ar\"><body dir=\"ltr\" lang=\"en\">x", "ltr", "en"},
    {"an invalid dir on the body lets the html element's show",
     "<html dir=\"rtl\"><body dir=\"sideways\">x", "rtl", ""},
    {"an empty lang on the body is the body's", "<html lang=\"he\"><body lang=\"\">x", "", ""},
    {"values other than ltr, rtl and auto are none", "<body dir=\"right\">x", "", ""},
    {"a value is not trimmed", "<body dir=\" rtl\">x", "", ""},
    {"an empty dir", "<html dir=\"\"><body>x", "", ""},
    // Where a tag comes again, the first value of each attribute counts.
    {"a repeated body", "<body dir=\"ltr\"><p>x</p><body dir=\"rtl\" lang=\"he\">", "ltr", "he"},
    {"a body tag after the content", "<p>x</p><body dir=\"rtl\"><p>y</p>", "rtl", ""},
    {"a repeated html", "<html lang=\"fa\"><body>x<html dir=\"rtl\" lang=\"en\">", "rtl", "fa"},
    {"a quoted \">\" inside the tag", "<body title=\"a > b\" onload='x>y' dir=\"rtl\">x", "rtl", ""},
    // Text that only looks like such a tag sets nothing.
    {"in a comment", "<!-- <body dir=\"rtl\"> --><p>x</p>", "", ""},
    {"in a script", "<script>var s = '<body dir=rtl>';</script><p>x</p>", "", ""},
    {"in an attribute", "<p title=\"<body dir=rtl>\">x</p>", "", ""},
    {"another element's name", "<bodyx dir=\"rtl\"><htmlfoo dir=\"rtl\">x", "", ""},
    {"a fragment", "<p dir=\"rtl\">שלום</p>", "", ""},
    {"a frameset has no body", "<html lang=\"he\"><frameset dir=\"rtl\"></frameset>", "", "he"},
    {"nothing", "", "", ""},
};

TEST(BodyDirection, ReadAsABrowserReadsTheDocument) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const BodyDirection got = body_direction(c.html);
    EXPECT_EQ(got.dir, c.dir);
    EXPECT_EQ(got.lang, c.lang);
  }
}

TEST(BodyDirection, CarriedAroundTheFragment) {
  EXPECT_EQ(directed("<p>x</p>", {}), "<p>x</p>");
  EXPECT_EQ(directed("<p>x</p>", {"rtl", ""}), "<div dir=\"rtl\"><p>x</p></div>");
  EXPECT_EQ(directed("<p>x</p>", {"", "he"}), "<div lang=\"he\"><p>x</p></div>");
  EXPECT_EQ(directed("", {"auto", "ar-EG"}), "<div dir=\"auto\" lang=\"ar-EG\"></div>");
  // The language is written as the sanitiser writes any attribute value.
  const BodyDirection odd = body_direction("<html lang='\"><script>alert(1)</script>&amp;&#1;'>");
  EXPECT_EQ(directed("x", odd), "<div lang=\"&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;&amp;&#1;\">x</div>");
  // What comes out reads back as it is.
  const std::string out = directed(sanitise("<p>שלום</p>"), {"rtl", "he"});
  EXPECT_EQ(sanitise(out), out);
}

}  // namespace
}  // namespace corvelline::parse
