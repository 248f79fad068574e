// Right-to-left text wherever the page shows or writes it, measured where
// the engine draws it: texts cut to one line show their own beginning and
// cut their own end; message bodies and what the user writes lay each
// paragraph out in its own direction, punctuation at its end.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "base/base64.hpp"
#include "parsed.hpp"
#include "rig.hpp"
#include "views.hpp"

namespace {

using corvelline::Json;
using namespace std::chrono_literals;

const std::string kLongHebrew =
    "דוח רבעוני מפורט על כל הפעילות של הצוות בחודשים האחרונים כולל תוכניות להמשך השנה והערות נוספות";
const std::string kLongArabic = "عبد الرحمن بن محمد الفلاني من قسم الحسابات والمشتريات في المكتب الرئيسي";
const std::string kHebrewAccount = "חשבון הדואר הראשי של משפחת כהן-לוי בירושלים העתיקה";
const std::string kHebrewFolder = "פרויקטים של הצוות לשנה הבאה ותוכניות עבודה מפורטות";
const std::string kMixed = "Quarterly report: שלום עולם and so many more words that the line is cut at its end";

std::string encoded(const std::string& text) { return "=?utf-8?b?" + corvelline::base64(text) + "?="; }

std::string mail(const std::string& from, const std::string& subject, const std::string& type = "text/plain",
                 const std::string& body = "Body.") {
  return pagetest::message(from, encoded(subject), "Tue, 02 Jan 2024 10:00:00 +0000", type, body);
}

class RightToLeft : public pagetest::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    if (HasFatalFailure()) return;
    start();
    // How a box shows the text it was cut from (its first isolate, or its
    // own text): its direction; whether the text's first letter (marks
    // passed over) is drawn whole at the edge that direction starts from;
    // and whether its last is drawn whole inside the box (a text that does
    // not fit has its ellipsis there instead).
    session_->run(R"JS(
      // Where the characters from `at` to `end` of the text node `node` are
      // drawn: a range that meets a change of direction also gets an empty
      // box where its text would continue.
      window.drawn = (node, at, end) => {
        const range = node.ownerDocument.createRange();
        range.setStart(node, at);
        range.setEnd(node, end);
        const boxes = Array.from(range.getClientRects()).filter((q) => q.width > 0);
        if (!boxes.length) return range.getBoundingClientRect();
        const left = Math.min(...boxes.map((q) => q.left));
        const right = Math.max(...boxes.map((q) => q.right));
        return { left, right, width: right - left };
      };
      window.cutShape = (box) => {
        const style = getComputedStyle(box);
        const r = box.getBoundingClientRect();
        const left = r.left + parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft);
        const right = r.right - parseFloat(style.borderRightWidth) - parseFloat(style.paddingRight);
        const node = (box.querySelector(':scope > bdi') || box).firstChild;
        const units = [];
        for (let i = 0; i < node.data.length;) {
          const c = String.fromCodePoint(node.data.codePointAt(i));
          if (!/\p{Cf}/u.test(c)) units.push([i, c.length]);
          i += c.length;
        }
        const rect = ([at, length]) => drawn(node, at, at + length);
        const whole = (q) => q.width >= 0.5 && q.left >= left - 0.5 && q.right <= right + 0.5;
        const first = rect(units[0]);
        const last = rect(units[units.length - 1]);
        const edge = style.direction === 'rtl' ? Math.abs(first.right - right) <= 1 : Math.abs(first.left - left) <= 1;
        return [style.direction, edge && whole(first), whole(last)];
      };
    )JS");
  }

  Json shape(const std::string& script) { return session_->run("return cutShape(" + script + ")"); }
  // The row of the message whose subject is `subject`, then its part.
  std::string row(const std::string& subject, const std::string& part) {
    return "Array.from(document.querySelectorAll('#messages li')).find((li) => li.querySelector('.subj')" +
           std::string("?.textContent === ") + Json(subject).dump() + ").querySelector('" + part + "')";
  }

  // How the text `text` in the document of `root` (a script expression) is
  // laid out: "rtl" when its last character is drawn left of its first
  // strong one, else "ltr"; and the side of its block it stands against.
  Json laid_out(const std::string& root, const std::string& text) {
    return session_->run("const root = " + root + ";" + R"JS(
      const text = arguments[0];
      const doc = root.ownerDocument;
      const walk = doc.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (let n; (n = walk.nextNode());) {
        const at = n.data.indexOf(text);
        if (at < 0) continue;
        const rect = (i) => drawn(n, at + i, at + i + 1);
        let strong = 0;
        while (strong < text.length - 1 && /[\p{Cf}\p{N}\p{P}\s]/u.test(text[strong])) strong += 1;
        const first = rect(strong);
        const last = rect(text.length - 1);
        let block = n.parentElement;
        const view = doc.defaultView;
        while (view.getComputedStyle(block).display.startsWith('inline')) block = block.parentElement;
        const style = view.getComputedStyle(block);
        const box = block.getBoundingClientRect();
        const right = box.right - parseFloat(style.paddingRight) - parseFloat(style.borderRightWidth);
        const left = box.left + parseFloat(style.paddingLeft) + parseFloat(style.borderLeftWidth);
        const all = drawn(n, at, at + text.length);
        const side = Math.abs(all.right - right) <= 1 ? 'right' : Math.abs(all.left - left) <= 1 ? 'left' : 'neither';
        return [last.right <= first.left + 0.5 ? 'rtl' : 'ltr', side];
      }
      return 'not found';
    )JS",
                         {text});
  }
};

// Subjects, senders, folder and account names and the list's title, cut
// to one line, in either direction.
TEST_F(RightToLeft, CutTextsShowTheirOwnBeginning) {
  rig::User u = rig::new_user();
  rig::create_folder(u, session_->run("return mailboxName(arguments[0])", {kHebrewFolder}).get<std::string>());
  rig::append(u, "INBOX", mail(encoded(kLongArabic) + " <abd@example.net>", kLongHebrew));
  rig::append(u, "INBOX", mail("Bob <bob@example.net>", "שלום"));
  rig::append(u, "INBOX", mail("Ann <ann@example.net>", kMixed));
  rig::append(u, "INBOX", mail("Ann <ann@example.net>", "\u200FHello team"));
  rig::append(u, "INBOX", mail("Ann <ann@example.net>", "\u200Eשלום לכולם"));
  rig::append(u, "INBOX", mail("Ann <ann@example.net>", "2024-05-01 12:30"));
  add_account(u, "user@example.org", kHebrewAccount);
  until("return document.querySelectorAll('#messages li:not(.placeholder)').length === 6");

  const Json long_rtl = {"rtl", true, false};
  const Json short_rtl = {"rtl", true, true};
  const Json long_ltr = {"ltr", true, false};
  const Json short_ltr = {"ltr", true, true};
  EXPECT_EQ(shape(row(kLongHebrew, ".subj")), long_rtl);
  EXPECT_EQ(shape(row(kLongHebrew, ".who")), long_rtl);
  EXPECT_EQ(shape(row("שלום", ".subj")), short_rtl);
  EXPECT_EQ(shape(row("שלום", ".who")), short_ltr);
  EXPECT_EQ(shape(row(kMixed, ".subj")), long_ltr);
  EXPECT_EQ(shape(row("2024-05-01 12:30", ".subj")), short_ltr);
  // A leading mark decides as a letter does.
  EXPECT_EQ(shape(row("\u200FHello team", ".subj"))[0], "rtl");
  EXPECT_EQ(shape(row("\u200Eשלום לכולם", ".subj"))[0], "ltr");

  const std::string folder = "Array.from(document.querySelectorAll('#accounts .folder')).find((r) => r.title === " +
                             Json(kHebrewFolder).dump() + ").querySelector('.fname')";
  EXPECT_EQ(shape(folder), long_rtl);
  EXPECT_EQ(shape("document.querySelector('#accounts .aname .who')"), long_rtl);
  EXPECT_EQ(shape("document.querySelector('#accounts .aname .addr')"), short_ltr);
  EXPECT_EQ(shape("document.getElementById('list-title')"), short_ltr);

  // The reader's subject wraps instead, its first line starting at the right.
  open_subject(kLongHebrew);
  EXPECT_EQ(shape("document.getElementById('r-subject')")[1], true);
  EXPECT_EQ(shape("document.getElementById('r-subject')")[0], "rtl");

  open_folder(kHebrewFolder);
  until("return document.getElementById('list-title').textContent.startsWith(arguments[0])", {kHebrewFolder});
  // The folder's name leads the title, before the account's address.
  EXPECT_EQ(shape("document.getElementById('list-title')")[0], "rtl");
  EXPECT_EQ(shape("document.getElementById('list-title')")[1], true);
}

// A plain-text body lays each paragraph out in the direction of its first
// strong character; an HTML body in the direction its document sets.
TEST_F(RightToLeft, BodiesReadInTheirOwnDirection) {
  rig::User u = rig::new_user();
  rig::append(u, "INBOX", mail("Bob <bob@example.net>", "Plain", "text/plain",
                               "שלום, מה שלומך?\r\nHello, how are you?\r\n\u200Fשלום לכולם!\r\n12:30\r\n"
                               "مرحبا، كيف حالك؟\r\n"));
  rig::append(u, "INBOX", mail("Bob <bob@example.net>", "Html", "text/html",
                               "<html dir=\"rtl\" lang=\"he\"><body><p>שלום, מה שלומך?</p><p>Hello, you?</p>"
                               "<p dir=\"ltr\">Left, as set.</p></body></html>"));
  add_account(u);
  listed({"Html", "Plain"});
  const std::string body = "document.getElementById('r-body').contentDocument.body";
  const auto shown = [&](const std::string& text) {
    return until("const b = " + body + "; return b && b.textContent.includes(arguments[0])", {text});
  };

  open_subject("Plain");
  shown("12:30");
  EXPECT_EQ(laid_out(body, "שלום, מה שלומך?"), Json({"rtl", "right"}));
  EXPECT_EQ(laid_out(body, "Hello, how are you?"), Json({"ltr", "left"}));
  EXPECT_EQ(laid_out(body, "\u200Fשלום לכולם!"), Json({"rtl", "right"}));
  EXPECT_EQ(laid_out(body, "12:30")[1], "right");
  EXPECT_EQ(laid_out(body, "مرحبا، كيف حالك؟"), Json({"rtl", "right"}));

  open_subject("Html");
  shown("Left, as set.");
  EXPECT_EQ(laid_out(body, "שלום, מה שלומך?"), Json({"rtl", "right"}));
  EXPECT_EQ(laid_out(body, "Hello, you?"), Json({"rtl", "right"}));
  EXPECT_EQ(laid_out(body, "Left, as set."), Json({"ltr", "left"}));
  EXPECT_EQ(session_->run("return " + body + ".querySelector('p').matches(':lang(he)')"), true);
}

// Paragraphs typed and pasted into the editor each read in their own
// direction, in the editor and in the HTML that reaches the server.
TEST_F(RightToLeft, WritingKeepsEachParagraphsDirection) {
  rig::User u = rig::new_user();
  add_account(u);
  open_compose();
  fill_compose({{"to", "dave@example.com"}, {"subject", "Directions"}});
  click("#editor");
  until("return document.activeElement.id === 'editor'");
  type("שלום, מה שלומך?");
  x_key("Return");
  type("Hello, how are you?");
  x_key("Return");
  const auto paste = [&](const std::string& html, const std::string& text, const std::string& last) {
    pagetest::OtherProgram clipboard(engine_->display(), {"clipboard", html, text});
    ASSERT_EQ(clipboard.line(), "ready");
    pagetest::x_keys(engine_->display(), {"Control_L", "v"});
    until("return document.getElementById('editor').contentDocument.body.textContent.includes(arguments[0])", {last});
  };
  // Plain text: each line in the direction of its own first letter.
  paste("", "עוד שורה!\nAnother line.", "Another line.");
  x_key("Return");
  // Markup from another program, a list among it.
  paste("<p>פסקה מודבקת.</p><ul><li>פריט ראשון.</li><li>Second item.</li></ul>", "", "Second item.");

  // What was typed and pasted, laid out under `root`.
  const auto each_its_own = [&](const std::string& root) {
    EXPECT_EQ(laid_out(root, "שלום, מה שלומך?"), Json({"rtl", "right"}));
    EXPECT_EQ(laid_out(root, "Hello, how are you?"), Json({"ltr", "left"}));
    EXPECT_EQ(laid_out(root, "עוד שורה!")[0], "rtl");
    EXPECT_EQ(laid_out(root, "Another line.")[0], "ltr");
    EXPECT_EQ(laid_out(root, "פסקה מודבקת."), Json({"rtl", "right"}));
    // A list goes as a whole, by its first item.
    EXPECT_EQ(laid_out(root, "פריט ראשון."), Json({"rtl", "right"}));
  };
  {
    SCOPED_TRACE("in the editor");
    each_its_own("document.getElementById('editor').contentDocument.body");
  }

  const auto sent = send_draft(u);
  ASSERT_EQ(sent.leaves.size(), 2u);
  const std::string& html = sent.leaves[1].content;
  for (const char* part : {"<p dir=\"auto\">שלום, מה שלומך?</p>", "<p dir=\"auto\">Hello, how are you?</p>",
                           "unicode-bidi:plaintext", "<ul dir=\"auto\">"}) {
    EXPECT_NE(html.find(part), std::string::npos) << part << " not in " << html;
  }
  // As a recipient's program lays the sent HTML out.
  session_->run(R"JS(
    const copy = document.createElement('div');
    copy.id = 'sent-copy';
    copy.style.cssText = 'position: fixed; left: 0; top: 0; width: 600px; background: white; z-index: 100';
    copy.innerHTML = arguments[0];
    document.body.append(copy);
  )JS",
                {html});
  SCOPED_TRACE("as sent");
  each_its_own("document.getElementById('sent-copy')");
}

}  // namespace
