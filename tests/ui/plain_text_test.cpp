// The plain-text part of what the user writes: the page lays the editor's
// HTML out as a plain-text mail program writes a message, in the real
// engine, and that is what reaches the SMTP server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line_limits.hpp"
#include "parsed.hpp"
#include "rig.hpp"
#include "views.hpp"

namespace {

using corvelline::Json;

class PlainText : public pagetest::ViewTest {
 protected:
  std::string text_of(const std::string& html) {
    return session_->run("return htmlToText(arguments[0])", {html}).get<std::string>();
  }
};

// Editor HTML as the page's Reply, Forward and signature build it, and as
// the editor and pasted content make it.
TEST_F(PlainText, GoldenTextParts) {
  struct Case {
    const char* name;
    std::string html;
    std::string text;
  };
  const Case cases[] = {
      {"reply with nested quotes and the signature",
       "<p>Thanks, see below.</p><p><br></p><div class=\"signature\">-- <br>Sam <b>Sender</b></div>"
       "<p>On 1/2/2024, Bob &lt;bob@x.example&gt; wrote:</p><blockquote><p>First line<br>second line</p>"
       "<blockquote><div>Older</div><div>text</div></blockquote><p>Last</p></blockquote>",
       "Thanks, see below.\n\n\n-- \nSam Sender\n\nOn 1/2/2024, Bob <bob@x.example> wrote:\n\n"
       "> First line\n> second line\n>\n> > Older\n> > text\n>\n> Last"},
      {"forward",
       "<p><br></p><p>---------- Forwarded message ----------<br>From: Bob &lt;bob@x.example&gt;<br>Date: 1/2/2024<br>"
       "Subject: Plans<br>To: Ann &lt;ann@x.example&gt;</p><div><p>Body</p></div>",
       "---------- Forwarded message ----------\nFrom: Bob <bob@x.example>\nDate: 1/2/2024\nSubject: Plans\n"
       "To: Ann <ann@x.example>\n\nBody"},
      {"quoted plain-text mail, as the reader shows it",
       "<blockquote><div style=\"white-space:pre-wrap;word-break:break-word;font-family:inherit\">Hi,\n\n"
       "  indented\n&gt; their quote\n-- \nBob</div></blockquote>",
       "> Hi,\n>\n>   indented\n> > their quote\n> -- \n> Bob"},
      {"lists, nested and numbered",
       "<ul><li>item one</li><li>item two<ul><li>nested a</li><li>nested b<ol><li>deep</li></ol></li></ul></li>"
       "<li>item three</li></ul><ol start=\"9\"><li>nine</li><li>ten<br>more</li><li value=\"20\">twenty</li></ol>",
       "- item one\n- item two\n  - nested a\n  - nested b\n    1. deep\n- item three\n\n9. nine\n10. ten\n    more\n"
       "20. twenty"},
      {"a list straight in a list, an empty item, an item of paragraphs in a quote",
       "<ul><li>a</li><ul><li>b</li></ul><li></li></ul><blockquote><ol><li>x</li><li><p>y</p><p>z</p></li></ol>"
       "</blockquote>",
       "- a\n  - b\n-\n\n> 1. x\n>\n> 2. y\n>\n>    z"},
      {"runs of blanks and no-break spaces",
       "<div>a&nbsp; &nbsp;b</div><div>&nbsp;&nbsp;&nbsp; indented</div><div>col1&nbsp;&nbsp;&nbsp; col2</div>"
       "<div>tab<span style=\"white-space:pre\">\t</span>stop</div><p>  source\n   white   space  </p>",
       "a   b\n    indented\ncol1    col2\ntab\tstop\n\nsource white space"},
      {"pasted code",
       "<pre>int main() {\n    return  0;\n}\n</pre><p>after</p>", "int main() {\n    return  0;\n}\n\nafter"},
      {"line breaks kept",
       "<div>one<br><br>two<br></div><div><br></div><div>three</div><p>four</p><p><br></p><p>five</p>",
       "one\n\ntwo\n\nthree\n\nfour\n\n\nfive"},
      {"links",
       "<p>See <a href=\"https://example.com/docs\">the docs</a>, <a href=\"https://example.com/\">https://example.com/"
       "</a>, <a href=\"https://example.com\">example.com</a>, <a href=\"mailto:bob@x.example\">Bob</a>, "
       "<a href=\"mailto:bob@x.example\">bob@x.example</a>, <a href=\"/relative\">relative link</a>, "
       "<a href=\"https://x.example/a\"><img alt=\"Logo\" src=\"data:,\"></a> and "
       "<a href=\"https://x.example/b\"><img src=\"data:,\"></a>.</p>",
       "See the docs <https://example.com/docs>, https://example.com/, example.com, Bob <bob@x.example>, "
       "bob@x.example, relative link, Logo <https://x.example/a> and https://x.example/b."},
      {"blocks keep inline pieces apart",
       "<div>before<table><tr><td>one</td><td>two</td></tr><tr><td>three</td></tr></table>after"
       "<form><button>Go</button></form>end<span style=\"display:block\">block</span><h2>Title</h2>"
       "<style>p { color: red }</style><p hidden>hidden</p><p style=\"display:none\">none</p>"
       "<div>L0<div>L1<div>L2</div></div></div></div>",
       "before\none\ttwo\nthree\nafter\nGo\nend\nblock\n\nTitle\n\nL0\nL1\nL2"},
  };
  start();
  for (const auto& c : cases) EXPECT_EQ(text_of(c.html), c.text) << c.name;
}

// A line is never broken for its length, however long: the core carries it
// whole in a quoted-printable part. Each paragraph stays one line under its
// prefix, a word longer than a line of mail included.
TEST_F(PlainText, LongLinesAreKeptWholeUnderTheirPrefix) {
  std::string words, long_word(1200, 'x'), accents;
  for (int i = 0; i < 300; ++i) words += (i ? " word" : "word") + std::to_string(i);
  for (int i = 0; i < 700; ++i) accents += "\xC3\xA9";  // é, two bytes
  start();
  EXPECT_EQ(text_of("<blockquote><ul><li>" + words + " </li></ul><p>" + long_word + "</p><p>" + accents +
                    "</p></blockquote>"),
            "> - " + words + "\n>\n> " + long_word + "\n>\n> " + accents);
}

// A link longer than a line of mail (RFC 5322 §2.1.1 allows 998 bytes)
// reaches the SMTP server whole in both parts: the text part is sent
// quoted-printable, whose soft line breaks carry it, and no line of the
// message passes the limits.
TEST_F(PlainText, ALongLinkArrivesWhole) {
  std::string link = "https://example.com/track?from=mail";
  for (int i = 0; link.size() <= 1500; ++i) link += "&k" + std::to_string(i) + "=v%2F" + std::to_string(i * 7919);
  const std::string other = link + "&more";
  // As markup writes them.
  auto markup = [](std::string url) {
    for (size_t at = 0; (at = url.find('&', at)) != std::string::npos; at += 5) url.replace(at, 1, "&amp;");
    return url;
  };
  rig::User u = rig::new_user();
  start();
  add_account(u);
  open_compose();
  fill_compose({{"to", "bob@example.com"}, {"subject", "Link"}});
  session_->run("document.getElementById('editor').contentDocument.body.innerHTML = arguments[0]",
                {"<p>Read <a href=\"" + markup(link) + "\">" + markup(link) + "</a> and <a href=\"" + markup(other) +
                 "\">this</a>.</p>"});
  click("#send-btn");
  until("return !document.getElementById('compose-dlg').open && document.getElementById('toast').textContent === "
        "'Sent'");

  auto got = rig::wait_deliveries(u.name);
  ASSERT_EQ(got.size(), 1u);
  for (const auto& f : corvelline::testing::line_faults(got[0].data)) ADD_FAILURE() << f;
  EXPECT_NE(got[0].data.find("Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n"),
            std::string::npos);
  auto parsed = corvelline::smtp::testing::parse(got[0].data);
  ASSERT_EQ(parsed.leaves.size(), 2u);
  EXPECT_EQ(parsed.leaves[0].content, "Read " + link + " and this <" + other + ">.");
  EXPECT_NE(parsed.leaves[1].content.find("<a href=\"" + markup(link) + "\">" + markup(link) + "</a>"), std::string::npos);
  EXPECT_NE(parsed.leaves[1].content.find("<a href=\"" + markup(other) + "\">this</a>"), std::string::npos);
}

// Typed in the real editor (keys through the toolkit, as the user types
// them) and sent as a reply: runs of blanks stay blanks, the quote is
// marked, and the server gets that text part.
TEST_F(PlainText, ReplyTypedInTheEditorArrivesAsPlainText) {
  rig::User u = rig::new_user();
  rig::append(u, "INBOX",
              "From: Bob <bob@x.example>\r\nTo: Test User <user@example.org>\r\nSubject: Plans\r\n"
              "Date: Tue, 02 Jan 2024 10:00:00 +0000\r\nMessage-ID: <plans@x.example>\r\nMIME-Version: 1.0\r\n"
              "Content-Type: text/html; charset=utf-8\r\n\r\n"
              "<p>Shall we?</p><ul><li>Friday</li><li>Saturday</li></ul><blockquote>Earlier</blockquote>\r\n");
  start();
  add_account(u);
  until("return document.querySelectorAll('#messages li:not(.placeholder)').length === 1");
  click("#messages li:nth-child(1)");
  until("return state.open && document.getElementById('r-subject').textContent === 'Plans'");
  const std::string date = session_->run("return fullDate(state.open.date)").get<std::string>();
  click("#reader-msg button[data-act=reply]");
  until("return document.getElementById('compose-dlg').open");
  editor_html();
  until("return document.activeElement.id === 'editor'");
  for (const char* key : {"a", "space", "space", "space", "b", "Return", "space", "space", "c"}) x_key(key);
  until("return document.getElementById('editor').contentDocument.body.textContent.includes('c')");
  click("#send-btn");
  until("return !document.getElementById('compose-dlg').open && document.getElementById('toast').textContent === "
        "'Sent'");

  auto got = rig::wait_deliveries(u.name);
  ASSERT_EQ(got.size(), 1u);
  auto parsed = corvelline::smtp::testing::parse(got[0].data);
  ASSERT_FALSE(parsed.leaves.empty());
  EXPECT_EQ(parsed.leaves[0].type, "text/plain");
  EXPECT_EQ(parsed.leaves[0].content, "a   b\r\n\r\n  c\r\n\r\nOn " + date +
                                          ", Bob <bob@x.example> wrote:\r\n\r\n> Shall we?\r\n>\r\n> - Friday\r\n"
                                          "> - Saturday\r\n>\r\n> > Earlier");
}

}  // namespace
