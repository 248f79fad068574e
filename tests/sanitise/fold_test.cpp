// Folding text runs before the parse: which runs fold, and that the
// sanitiser's output never depends on it, including where a run turns out
// not to be text and the input is parsed again unfolded.
#include <gtest/gtest.h>

#include <string>

#include "parse/html_fold.hpp"
#include "parse/sanitise.hpp"
#include "vectors.hpp"
#include "xss_corpus.hpp"

namespace corvelline::parse {
namespace {

using namespace std::string_literals;

// The folded input with each placeholder shown as its run in brackets, or
// "-" when the input is not folded.
std::string shown(std::string_view html) {
  auto folded = FoldedHtml::fold(html);
  if (!folded) return "-";
  std::string out;
  std::string text = folded->html();
  std::string_view rest = text;
  bool run = false;
  folded->expand(rest, [&](std::string_view piece) {
    if (run) out += '[';
    out += piece;
    if (run) out += ']';
    run = !run;
  });
  return out;
}

struct FoldCase {
  const char* html;
  const char* folded;
};

const FoldCase kFolds[] = {
    {"<p>Hello world</p>", "<p>[Hello world]</p>"},
    {"<p class=\"a b c\">Some text</p>", "<p class=\"a b c\">[Some text]</p>"},
    {"<p title='x > y z'>words</p>", "<p title='x > y z'>[words]</p>"},
    // Character references keep their name or number, and what follows it.
    {"Fish &amp; chips &nbsp;Hot food&#x41;BC def", "[Fish] &amp; [chips] &nbsp;Hot [food]&#x41;BC [def]"},
    // Never right after "<"; "<" that opens no markup is text.
    {"a < b and <1 c", "a < [b and] <[1 c]"},
    {"<!-- hidden words --> shown words", "<!-- hidden words --> [shown words]"},
    {"<!--> shown words", "<!--> [shown words]"},
    {"<?xml version=1?> words here", "<?xml version=1?> [words here]"},
    {"</ not a tag > words here", "</ not a tag > [words here]"},
    {"<!DOCTYPE html> words here", "<!DOCTYPE html> [words here]"},
    {"<style>p { color: red }</style>", "<style>[p { color: red }]</style>"},
    {"<pre>\nline one</pre>", "<pre>\n[line one]</pre>"},
    {"line one\r\nline two", "[line one]\r\n[line two]"},
    {"one-two three! four]]> five", "[one]-[two three]! [four]]]> [five]"},
    {"caf\xC3\xA9 open\xC2\x85" "closed", "[caf\xC3\xA9 open]\xC2\x85[closed]"},
    {"text here <a title=\"no end words", "[text here] <a title=\"no end words"},
    {"ab <b>cd</b>", "-"},
    // Input that could hold a placeholder of its own, and <isindex>.
    {"&#983040; words here", "-"},
    {"&#x0010FFFF; words here", "-"},
    {"\xF3\xB0\x80\x80 words here", "-"},
    {"<IsIndex prompt=x> words here", "-"},
};

TEST(SanitiseFold, WhichRunsFold) {
  for (const auto& c : kFolds) EXPECT_EQ(shown(c.html), c.folded) << c.html;
}

struct SameCase {
  std::string html;
  const char* out;  // nullptr: only compared with the unfolded result
};

// Runs in every tokenizer state, and runs that the parse does not take as
// text, which send the input to a second, unfolded parse.
const SameCase kSame[] = {
    {"<p>Hello world &amp; more text</p>", "<p>Hello world &amp; more text</p>"},
    {"<pre>\nline one\nline two</pre>", "<pre>line one\nline two</pre>"},
    {"<textarea>\nsome text</textarea><listing>\nmore text</listing>", nullptr},
    {"text\r\nwith breaks\rhere and a NUL\0 inside"s, nullptr},
    {"<table>text before<tr><td>cell text</td></tr> text after</table>", nullptr},
    {"<table>  \n  words here <tr><td>x</td></tr></table>", nullptr},
    {"<table><colgroup>  text here<col></table>", nullptr},
    {"<select>some text<option>one two</select>", nullptr},
    {"<!-- a --!> b c --> d e", nullptr},
    {"<title>a b &amp; c</title><textarea><b>bold text</b> more</textarea>", nullptr},
    {"<script>var a = 1; if (a < b) x</script> after words", " after words"},
    {"<script><!-- x <script> y </script> z --></script>text here", nullptr},
    {"<xmp><b>raw text</b></xmp><iframe><p>frame text</iframe><noembed>a b</noembed>", nullptr},
    {"<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\">", nullptr},
    {"<plaintext><b>all text</b> from here", nullptr},
    {"<svg><style>a b c</style><desc>desc text</desc></svg>text", nullptr},
    {"<svg><![CDATA[ cdata text > more ]]></svg><![CDATA[ not cdata > text ]]>", nullptr},
    {"<math><mi>x y z</mi><annotation-xml encoding=\"text/html\"><p>a b</p></annotation-xml></math>", nullptr},
    {"<b>bold <i>both</b> italic</i> plain text", nullptr},
    {"<b class=x>a b<b class=x>c d<b class=x>e f<b class=x>g h<p>para text</p>", nullptr},
    {"<My-Tag>some words</my-tag> after words", nullptr},
    {"<style>p{}</stylex><img src=x onerror=alert(1)></style>", nullptr},
    // A "tag" inside style hides a real attribute: its value, and an end
    // tag whose end the run would have moved.
    {"<style><x y=\"</style><p title=\">text/html\" more words\">after</p>",
     "<style><x y=\"</style><p title=\"&gt;text/html\">after</p>"},
    {"<style><x y=\"</style></p a=\"b c=\"x>y z\">tail words", "<style><x y=\"</style><p></p>y z\"&gt;tail words"},
    // Non-space characters dropped one by one while spaces stay.
    {"<div>&amp\t<li><template><col>\ntwo words</template>", "<div>&amp;\t<li>\n </li></div>"},
    // Only comments make placeholders vanish.
    {"<svg><style><!-- hidden words --></style></svg>shown", "shown"},
};

TEST(SanitiseFold, OutputNeverDependsOnFolding) {
  for (const auto& c : kSame) {
    const std::string& in = c.html;
    std::string out = sanitise(in);
    EXPECT_EQ(out, detail::sanitise_unfolded(in)) << c.html;
    if (c.out != nullptr) {
      EXPECT_EQ(out, c.out) << c.html;
    }
    EXPECT_EQ(vectors(out), "") << c.html;
    EXPECT_EQ(sanitise(out), out) << c.html;
  }
  for (const char* raw : kXssCorpus) {
    EXPECT_EQ(sanitise(raw), detail::sanitise_unfolded(raw)) << raw;
  }
}

TEST(SanitiseFold, RunsCloseTogetherFoldOnlyUpToAQuarterOfTheInput) {
  // 560,000 bytes: runs of four bytes fold until the table of runs would
  // hold more than a quarter of the input, or 65,536 runs if that is more.
  std::string in;
  for (int i = 0; i < 140000; ++i) in += "xyz-";
  std::string folded = shown(in);
  std::size_t runs = 0;
  for (std::size_t at = folded.find("[xyz]"); at != std::string::npos; at = folded.find("[xyz]", at + 1)) ++runs;
  EXPECT_EQ(runs, 65536u);
  EXPECT_EQ(sanitise(in), detail::sanitise_unfolded(in));
}

TEST(SanitiseFold, MoreRunsThanPlaceholders) {
  // The runs past the last placeholder stay as they are. (Runs 32 bytes
  // apart: closer ones are not all folded.)
  const std::string unit = "xyz" + std::string(29, '-');
  std::string in;
  for (int i = 0; i < 140000; ++i) in += unit;
  std::string folded = shown(in);
  std::size_t runs = 0;
  for (std::size_t at = folded.find("[xyz]"); at != std::string::npos; at = folded.find("[xyz]", at + 1)) ++runs;
  EXPECT_EQ(runs, 2u * (0xFFFFE - 0xF0000));
  EXPECT_EQ(folded.substr(folded.size() - 2 * unit.size()), unit + unit);
  EXPECT_EQ(sanitise(in), detail::sanitise_unfolded(in));
}

}  // namespace
}  // namespace corvelline::parse
