#include "parse/text_html.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace corvelline::parse {
namespace {

const std::string kOpen = "<div style=\"white-space:pre-wrap;word-break:break-word;font-family:inherit\"";

// Text of one direction: `dir` is its attribute, empty for none.
std::string wrap(const std::string& inner, const std::string& dir = "ltr") {
  return kOpen + (dir.empty() ? "" : " dir=\"" + dir + "\"") + ">" + inner + "</div>";
}

// Text of several: one block for each stretch of one direction.
std::string blocks(const std::vector<std::pair<std::string, std::string>>& runs) {
  std::string out = kOpen + ">";
  for (const auto& [dir, inner] : runs) out += "<div" + (dir.empty() ? "" : " dir=\"" + dir + "\"") + ">" + inner + "</div>";
  return out + "</div>";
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
  for (const auto& [text, want] : cases) {
    const bool letters = text.find_first_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos;
    EXPECT_EQ(text_to_html(text), wrap(want, letters ? "ltr" : "")) << text;
  }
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

// Each paragraph reads in the direction of its first strong character, as a
// text viewer shows it: Hebrew and Arabic right to left, with their
// punctuation at the end a reader of them expects; the marks U+200F and
// U+200E decide as letters do, what an isolate holds does not, and lines of
// digits and signs only go with their neighbours.
TEST(TextToHtml, EachParagraphTakesItsFirstStrongDirection) {
  const std::string hebrew = "שלום, מה שלומך?";
  const std::string arabic = "مرحبا، كيف حالك؟";
  const std::string rlm = "\u200F", lrm = "\u200E", lri = "\u2066", rli = "\u2067", pdi = "\u2069";
  const std::pair<std::string, std::string> one[] = {
      {hebrew, wrap(hebrew, "rtl")},
      {arabic, wrap(arabic, "rtl")},
      {rlm + "Shalom, ma shlomcha?", wrap(rlm + "Shalom, ma shlomcha?", "rtl")},
      {lrm + hebrew, wrap(lrm + hebrew, "ltr")},
      {rlm + hebrew, wrap(rlm + hebrew, "rtl")},
      // A mixed paragraph keeps the direction its start gives it.
      {"Meeting at שלום hall.", wrap("Meeting at שלום hall.", "ltr")},
      {"שלום to all.", wrap("שלום to all.", "rtl")},
      {"2024-05-01 שלום", wrap("2024-05-01 שלום", "rtl")},
      // What an isolate holds is passed over, to its PDI.
      {lri + "abc" + pdi + " " + hebrew, wrap(lri + "abc" + pdi + " " + hebrew, "rtl")},
      {rli + "שלום" + pdi + " ok", wrap(rli + "שלום" + pdi + " ok", "ltr")},
      {rli + "abc" + pdi, wrap(rli + "abc" + pdi, "")},
      // An isolate left open ends with its paragraph.
      {rli + "abc\nHi", wrap(rli + "abc\nHi", "ltr")},
      // Embeddings and overrides are not passed over.
      {"\u202B" "abc " + hebrew, wrap("\u202B" "abc " + hebrew, "ltr")},
      // Neither digits nor signs decide.
      {"12:30 - 13:00", wrap("12:30 - 13:00", "")},
      {"\n\n", wrap("\n\n", "")},
      // Neutral lines go with their neighbours, the line before first.
      {hebrew + "\n\n12:30\n" + hebrew + "\n", wrap(hebrew + "\n\n12:30\n" + hebrew + "\n", "rtl")},
      {"+972 3 1234567\n" + arabic, wrap("+972 3 1234567\n" + arabic, "rtl")},
  };
  for (const auto& [text, want] : one) EXPECT_EQ(text_to_html(text), want) << text;

  const std::pair<std::string, std::string> mixed[] = {
      {hebrew + "\nHello, how are you?\n", blocks({{"rtl", hebrew + "\n"}, {"ltr", "Hello, how are you?\n"}})},
      {"Hi,\n\n" + rlm + "שלום!\n-- \nDan",
       blocks({{"ltr", "Hi,\n\n"}, {"rtl", rlm + "שלום!\n-- \n"}, {"ltr", "Dan"}})},
      // Every paragraph separator of the algorithm ends a paragraph; a CR LF
      // pair is one.
      {hebrew + "\r\nok", blocks({{"rtl", hebrew + "\r\n"}, {"ltr", "ok"}})},
      {hebrew + "\rok", blocks({{"rtl", hebrew + "\r"}, {"ltr", "ok"}})},
      {hebrew + "\u2029ok", blocks({{"rtl", hebrew + "\u2029"}, {"ltr", "ok"}})},
      {hebrew + "\u0085ok", blocks({{"rtl", hebrew + "\u0085"}, {"ltr", "ok"}})},
      {hebrew + "\x1Eok", blocks({{"rtl", hebrew + "\x1E"}, {"ltr", "ok"}})},
      // A tab or a vertical tab is no paragraph separator.
      {hebrew + "\tok\vok", wrap(hebrew + "\tok\vok", "rtl")},
      // Links and escapes inside each block as anywhere.
      {"ראה https://x.example/a.\n<b> & bye",
       blocks({{"rtl", "ראה <a href=\"https://x.example/a\">https://x.example/a</a>.\n"},
               {"ltr", "&lt;b&gt; &amp; bye"}})},
  };
  for (const auto& [text, want] : mixed) EXPECT_EQ(text_to_html(text), want) << text;
}

}  // namespace
}  // namespace corvelline::parse
