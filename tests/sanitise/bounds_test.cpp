// Hostile sizes and nesting: the sanitiser finishes, stays within memory and
// still gives safe output; ordinary nesting is left alone.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "parse/html_guard.hpp"
#include "parse/html_tree.hpp"
#include "parse/sanitise.hpp"
#include "vectors.hpp"

namespace corvelline::parse {
namespace {

constexpr std::size_t kMegabyte = 1 << 20;

// `unit` repeated to about one megabyte.
std::string megabyte(const std::string& unit) {
  std::string s;
  while (s.size() + unit.size() <= kMegabyte) s += unit;
  return s;
}

std::string numbered(const std::string& before, const std::string& after) {
  std::string s;
  for (int i = 0; s.size() < kMegabyte; ++i) s += before + std::to_string(i) + after;
  return s;
}

const std::string kFlat = "<div style=\"white-space:pre-wrap\">";

struct Hostile {
  const char* name;
  std::function<std::string()> make;
};

const Hostile kHostile[] = {
    {"nested div", [] { return megabyte("<div>"); }},
    {"nested b", [] { return megabyte("<b>"); }},
    {"nested a", [] { return megabyte("<a>"); }},
    {"nested svg", [] { return megabyte("<svg>"); }},
    {"nested math", [] { return megabyte("<math><mi>"); }},
    {"nested tables", [] { return megabyte("<table><td>"); }},
    {"nested lists", [] { return megabyte("<ul><li>"); }},
    {"nested font in p", [] { return megabyte("<p><font face=a>x</p>\n"); }},
    {"misnested b and div", [] { return megabyte("<b><div></b>"); }},
    {"distinct formatting", [] { return numbered("<b x=", ">"); }},
    {"reopened formatting",
     [] { return numbered("<b x=", ">").substr(0, 10000) + megabyte("<div>x</div>").substr(10000); }},
    {"deep, then text", [] { return std::string(10000, ' ') + megabyte("<div>").substr(0, 20000) + "<b>" +
                                    std::string(kMegabyte, 'x'); }},
    {"end tags hidden in attributes", [] { return megabyte("<div><span title=\"</div>\">"); }},
    {"end tags hidden in comments", [] { return megabyte("<div><!-- </div> -->"); }},
    {"end tags hidden in style", [] { return megabyte("<div><style></div></style>"); }},
    {"many empty paragraphs", [] { return megabyte("<p></p>"); }},
    {"many attributes", [] { return "<div " + numbered("a", "=1 ") + ">x</div>"; }},
    {"many repeated attributes", [] { return "<div " + megabyte("class=x ") + ">x</div>"; }},
    {"long attribute value", [] { return "<div title=\"" + std::string(kMegabyte, 'x') + "\">x</div>"; }},
    {"long text", [] { return "<p>" + std::string(kMegabyte, 'x') + "</p>"; }},
    {"entities", [] { return megabyte("&amp;&lt;&#x41;"); }},
};

long peak_kilobytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

TEST(SanitiseBounds, HostileInputsFinishSafely) {
  for (const auto& h : kHostile) {
    std::string in = h.make();
    std::string out = sanitise(in);
    EXPECT_EQ(vectors(out), "") << h.name;
    EXPECT_EQ(sanitise(out), out) << h.name;
  }
  // A sanity bound only (the benchmark measures): a run over these inputs
  // must not get anywhere near hundreds of megabytes.
  EXPECT_LT(peak_kilobytes(), 200 * 1024);
}

// Inputs on which the gumbo library fails an internal check and stops the
// process, and CDATA sections where they are harmless.
TEST(SanitiseBounds, CdataNeverReachesTheParser) {
  const std::pair<const char*, const char*> cases[] = {
      {"<table><math><mtext></><![CDATA[\"]]><", "&lt;<table></table>"},
      {"<table><math><mtext><![CDATA[x]]>y", "y<table></table>"},
      {"<table><math><mi></><![CDATA[x]]>y", "y<table></table>"},
      {"<table><svg><foreignObject></><![CDATA[x]]>y", "y<table></table>"},
      {"<p>a<![CDATA[b]]>c</p>", "<p>ac</p>"},  // a bogus comment in HTML, as before
      {"<p>a<![cdata[b]]>c</p>", "<p>ac</p>"},
  };
  for (const auto& [in, expect] : cases) {
    std::string out = sanitise(in);
    EXPECT_EQ(out, expect) << in;
    EXPECT_EQ(vectors(out), "") << in;
    EXPECT_EQ(sanitise(out), out) << in;
  }
}

TEST(SanitiseBounds, TooDeepIsShownAsText) {
  std::string out = sanitise(std::string("<div>", 5) + megabyte("<div>").substr(0, 5 * 600) + "<b>x</b>");
  ASSERT_EQ(out.rfind(kFlat, 0), 0u) << out.substr(0, 200);
  EXPECT_NE(out.find("&lt;div&gt;&lt;div&gt;"), std::string::npos);
  EXPECT_EQ(sanitise(out), out);
}

TEST(SanitiseBounds, TooManyAttributesIsShownAsText) {
  std::string in = "<p";
  for (int i = 0; i < 300; ++i) in += " a" + std::to_string(i) + "=1";
  EXPECT_EQ(sanitise(in + ">x</p>").rfind(kFlat, 0), 0u);
  in = "<p";
  for (int i = 0; i < 200; ++i) in += " a" + std::to_string(i) + "=1";
  EXPECT_EQ(sanitise(in + ">x</p>"), "<p>x</p>");
}

// For what the user puts into a message, the cleaner gives nothing where the
// reader would show the source as text, and otherwise the same.
TEST(SanitiseBounds, MarkupIsNothingWhereTheSourceWouldShow) {
  std::string attributes = "<p";
  for (int i = 0; i < 300; ++i) attributes += " a" + std::to_string(i) + "=1";
  std::vector<std::pair<std::string, std::string>> inputs = {
      {"too deep", megabyte("<div>").substr(0, 5 * 600) + "<b>x</b>"},
      {"too many attributes", attributes + ">x</p>"},
      {"a text block of the user's own", kFlat + "a\tb</div>"},
      {"ordinary", "<p><b>x</b> y</p>"},
  };
  for (const auto& h : kHostile) inputs.emplace_back(h.name, h.make());
  size_t nothing = 0;
  for (const auto& [name, in] : inputs) {
    std::optional<std::string> markup = sanitise_markup(in);
    std::string shown = sanitise(in);
    if (markup) {
      EXPECT_EQ(*markup, shown) << name;
    } else {
      ++nothing;
      EXPECT_EQ(shown.rfind(kFlat, 0), 0u) << name;
    }
  }
  EXPECT_FALSE(sanitise_markup(inputs[0].second)) << "too deep";
  EXPECT_FALSE(sanitise_markup(inputs[1].second)) << "too many attributes";
  EXPECT_EQ(sanitise_markup(inputs[2].second), kFlat + "a\tb</div>");
  EXPECT_EQ(sanitise_markup(inputs[3].second), "<p><b>x</b> y</p>");
  EXPECT_GT(nothing, 2u);
}

TEST(SanitiseBounds, OrdinaryNestingIsKept) {
  std::string in, expect;
  for (int i = 0; i < 300; ++i) in += "<div>", expect += "<div>";
  in += "x";
  expect += "x";
  for (int i = 0; i < 300; ++i) expect += "</div>";
  EXPECT_EQ(sanitise(in), expect);
}

// Newsletters as senders' tools make them, grown to ten megabytes: a layout
// table of product cells with inline styles, pictures and tracking links on
// every one, and Word-made paragraphs with a picture table every few lines.
struct Newsletter {
  const char* name;
  std::string head, unit, tail;
};

const Newsletter kNewsletters[] = {
    {"table-heavy",
     "<html><head><title>Sale</title><style>td{padding:0}</style></head><body><center><table role=\"presentation\" "
     "width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><tr><td align=\"center\"><table width=\"600\">",
     "<tr><td style=\"padding:10px 20px\"><table role=\"presentation\" width=\"100%\" cellpadding=\"0\" "
     "cellspacing=\"0\" border=\"0\"><tr><td class=\"col\" width=\"50%\" valign=\"top\" style=\"padding:10px;"
     "font-family:Helvetica,Arial,sans-serif\"><table role=\"presentation\" width=\"100%\" cellpadding=\"0\" "
     "cellspacing=\"0\" border=\"0\"><tr><td align=\"center\"><a href=\"https://click.example.com/ls/click?upn="
     "0123456789abcdef&amp;u=7\" target=\"_blank\"><img src=\"https://img.example.com/p/000123_260x260.jpg\" "
     "width=\"260\" height=\"260\" alt=\"Garden kitchen travel\" style=\"display:block;border:0;outline:none;"
     "width:100%;max-width:260px;height:auto\" border=\"0\"></a></td></tr><tr><td style=\"padding-top:12px;"
     "font-size:16px;line-height:22px;color:#222222;font-weight:bold\"><a href=\"https://click.example.com/x\" "
     "style=\"color:#222222;text-decoration:none\">Spring sale collection shipping</a></td></tr><tr><td "
     "style=\"font-size:14px;line-height:20px;color:#666666\">Members exclusive offer weekend limited edition "
     "garden kitchen travel season</td></tr><tr><td style=\"padding-top:8px;font-size:18px;color:#c0392b\">"
     "<span style=\"text-decoration:line-through;color:#999999;font-size:14px\">&euro;49,99</span>&nbsp;"
     "<strong>&euro;19,99</strong></td></tr></table></td></tr></table></td></tr>\n",
     "</table></td></tr></table></center><p>Last line of the newsletter</p></body></html>"},
    {"Word-made",
     "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\"><head><title>Update</title></head><body>"
     "<div class=\"WordSection1\">",
     "<p class=\"MsoNormal\" style=\"margin-bottom:12.0pt;line-height:115%\"><span style=\"font-size:11.0pt;"
     "line-height:115%;font-family:&quot;Calibri&quot;,sans-serif;color:#1F497D\">Report market community event "
     "guide review fresh delivery <b>order account story</b> readers week month discover style home<o:p></o:p>"
     "</span></p>\n<table class=\"MsoNormalTable\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\" "
     "style=\"border-collapse:collapse\"><tr style=\"mso-yfti-irow:0\"><td width=\"300\" valign=\"top\" "
     "style=\"width:225.0pt;padding:0in 5.4pt 0in 5.4pt\"><p class=\"MsoNormal\"><!--[if gte vml 1]><v:shape "
     "id=\"Picture_1\" type=\"#_x0000_t75\"><v:imagedata src=\"cid:image001.png@01D\"/></v:shape><![endif]-->"
     "<img width=\"267\" height=\"133\" src=\"cid:image001.png@01D\"><o:p></o:p></p></td><td valign=\"top\">"
     "<p class=\"MsoNormal\"><span style=\"font-size:10.0pt\">Season update report</span><o:p></o:p></p></td>"
     "</tr></table>\n",
     "</div><p>Last line of the newsletter</p></body></html>"},
};

TEST(SanitiseBounds, BigNewslettersAreShownAsMail) {
  for (const auto& n : kNewsletters) {
    std::string in = n.head;
    while (in.size() < 10 * kMegabyte) in += n.unit;
    in += n.tail;
    std::string out = sanitise(in);
    EXPECT_NE(out.rfind(kFlat, 0), 0u) << n.name << " shown as text";
    EXPECT_NE(out.find("<p>Last line of the newsletter</p>"), std::string::npos) << n.name;
  }
}

// The pre-scan's depth against nesting the tree builder really produces or
// really undoes.
struct ShapeCase {
  const char* name;
  std::string html;
  std::size_t low;   // at least this deep
  std::size_t high;  // at most this deep
};

std::string times(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

const ShapeCase kShapes[] = {
    {"nested divs", times("<div>", 100), 101, 101},
    {"closed divs", times("<div><span>x</span></div>", 1000), 1, 4},
    {"unclosed paragraphs", times("<p>x", 1000), 2, 4},
    {"unclosed list items", "<ul>" + times("<li>x", 1000), 3, 5},
    {"unclosed cells and rows", "<table>" + times("<tr><td>x", 1000) + "</table>", 5, 7},
    {"unclosed options", "<select>" + times("<option>x", 1000), 3, 5},
    {"font left open in paragraphs", times("<p><font face=a>x</p>\n", 100), 100, 200},
    {"font left open in cells", "<table><tr>" + times("<td><font face=a>x</td>", 1000) + "</table>", 5, 8},
    {"tags inside comments", times("<!-- <div><div> -->", 1000), 1, 1},
    {"tags inside style", "<style>" + times("<div>", 1000) + "</style>", 1, 2},
    {"tags inside script", "<script><!--<script>" + times("<div>", 100) + "</script>-->" + times("<div>", 100) +
                               "</script>",
     1, 2},
    {"end tags inside attributes", times("<div title=\"</div>\">", 100), 101, 101},
    {"end tags after </>", "<svg>" + times("<g>", 10) + "</>" + times("</g><g>", 100), 100, 400},
    {"misnested formatting", times("<b><div></b>", 100), 200, 1000},
};

TEST(SanitiseBounds, PreScanDepth) {
  for (const auto& c : kShapes) {
    std::size_t d = html_shape(c.html, 100000).depth;
    EXPECT_GE(d, c.low) << c.name;
    EXPECT_LE(d, c.high) << c.name;
  }
}

TEST(SanitiseBounds, ParseOverBudgetIsAbandoned) {
  // Far more elements than 20 MB hold: the parse itself gives up instead of
  // growing, and so does a parse past its deadline.
  const double later = HtmlTree::cpu_seconds() + 60;
  EXPECT_EQ(HtmlTree::parse(megabyte("<p>x"), {20u << 20, later}), nullptr);
  EXPECT_EQ(HtmlTree::parse(megabyte("<p>x"), {1u << 30, HtmlTree::cpu_seconds()}), nullptr);
  auto small = HtmlTree::parse("<p>x</p>", {20u << 20, later});
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->root()->v.element.children.length, 1u);
}

}  // namespace
}  // namespace corvelline::parse
