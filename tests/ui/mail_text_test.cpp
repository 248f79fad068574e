// Mail as senders in other scripts and older mailers write it, in the real
// page against the rig's Dovecot: a lookalike sender's domain in its ASCII
// form wherever an address shows, raw legacy header bytes and file names
// read in the message's charset (the name saved is the name shown), Hebrew
// in visual order drawn in the order it is stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/base64.hpp"
#include "rig.hpp"
#include "views.hpp"

namespace {

using corvelline::Json;

class MailText : public pagetest::ViewTest {
 protected:
  // A click on the row at `index` (0 the newest); waits until the reader
  // shows `subject`.
  void open_row(int index, const std::string& subject) {
    click("#messages li:nth-child(" + std::to_string(index + 1) + ")");
    until("return state.open && document.getElementById('r-subject').textContent === arguments[0]", {subject});
  }
  Json text_of(const std::string& selector) {
    return session_->run("return document.querySelector(arguments[0]).textContent", {selector});
  }
};

std::string dated(int day) { return "Date: Mon, " + std::to_string(day) + " Jan 2024 10:00:00 +0000\r\n"; }

TEST_F(MailText, LookalikeDomainsShowInAsciiForm) {
  rig::User u = rig::new_user();
  // Cyrillic "а" before "pple", as the domain is written in the message
  // (xn--) and in raw UTF-8; a Cyrillic whole-word lookalike; a plain IDN.
  rig::append(u, "INBOX",
              "From: support@xn--pple-43d.com\r\nTo: Test User <user@example.org>, "
              "Bank <bank@xn--80ak6aa92e.com>\r\nCc: info@xn--bcher-kva.example\r\nSubject: Verify your account\r\n" +
                  dated(1) + "\r\nHi\r\n");
  rig::append(u, "INBOX",
              "From: Apple <support@\xD0\xB0pple.com>\r\nTo: user@example.org\r\nSubject: Your receipt\r\n" + dated(2) +
                  "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
                  "<p><a href=\"mailto:support@%D0%B0pple.com?subject=Refund\">Write to us</a></p>\r\n");
  rig::append(u, "INBOX",
              "From: info@xn--bcher-kva.example\r\nTo: user@example.org\r\nSubject: Your order\r\n" + dated(3) +
                  "\r\nHi\r\n");
  start();
  add_account(u, "user@example.org", "");
  listed({"Your order", "Your receipt", "Verify your account"});

  EXPECT_EQ(session_->run("return Array.from(document.querySelectorAll('#messages li .who'), (e) => e.textContent)"),
            Json({"info@bücher.example", "Apple", "support@xn--pple-43d.com"}));

  open_row(2, "Verify your account");
  EXPECT_EQ(text_of("#r-from"), "support@xn--pple-43d.com");
  const std::string to = text_of("#r-to").get<std::string>();
  EXPECT_NE(to.find("Bank <bank@xn--80ak6aa92e.com>"), std::string::npos) << to;
  EXPECT_NE(to.find("info@bücher.example"), std::string::npos) << to;
  // A reply goes to the address as shown.
  click("#reader-msg button[data-act=reply]");
  editor_html();
  EXPECT_EQ(session_->run("return document.querySelector('#compose-form [name=to]').value"), "support@xn--pple-43d.com");
  click("#compose-cancel");

  open_row(1, "Your receipt");
  EXPECT_EQ(text_of("#r-from"), "Apple");
  EXPECT_EQ(text_of("#r-from-email"), "<support@xn--pple-43d.com>");
  // So does a mail link in the body.
  until("return document.getElementById('r-body').contentDocument?.links.length === 1");
  session_->command("POST", "/frame", {{"id", session_->run("return document.getElementById('r-body')")}});
  click_link("Write to us");
  session_->command("POST", "/frame/parent");
  until("return document.getElementById('compose-dlg').open");
  EXPECT_EQ(session_->run("return document.querySelector('#compose-form [name=to]').value"), "support@xn--pple-43d.com");
}

TEST_F(MailText, RawLegacyHeadersReadInTheMessagesCharset) {
  rig::User u = rig::new_user();
  // 見積書 ("quotation") and 田中 in raw Shift_JIS, with no encoded word; only
  // the first text part names the charset.
  const std::string quote_sjis = "\x8C\xA9\x90\xCF\x8F\x91", tanaka_sjis = "\x93\x63\x92\x86";
  rig::append(u, "INBOX",
              "From: " + tanaka_sjis + " <tanaka@example.jp>\r\nTo: user@example.org\r\nSubject: " + quote_sjis +
                  "\r\n" + dated(1) +
                  "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                  "--b\r\nContent-Type: text/plain; charset=Shift_JIS\r\n\r\n" + quote_sjis + "\r\n"
                  "--b\r\nContent-Type: application/pdf; name=\"" + quote_sjis + ".pdf\"\r\n"
                  "Content-Disposition: attachment; filename=\"" + quote_sjis + ".pdf\"\r\n"
                  "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n--b--\r\n");
  // Raw KOI8-R, under a charset parameter followed by a comment.
  const std::string privet_koi8 = "\xF0\xD2\xC9\xD7\xC5\xD4";
  rig::append(u, "INBOX",
              "From: " + privet_koi8 + " <ivan@example.ru>\r\nTo: user@example.org\r\nSubject: " + privet_koi8 +
                  "\r\n" + dated(2) +
                  "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=koi8-r (Cyrillic)\r\n\r\n" + privet_koi8 +
                  "\r\n");
  start();
  add_account(u, "user@example.org", "");
  listed({"Привет", "見積書"});
  EXPECT_EQ(session_->run("return Array.from(document.querySelectorAll('#messages li .who'), (e) => e.textContent)"),
            Json({"Привет", "田中"}));

  open_row(0, "Привет");
  EXPECT_EQ(text_of("#r-from"), "Привет");
  until("return document.getElementById('r-body').contentDocument.body.textContent.includes('Привет')");

  open_row(1, "見積書");
  EXPECT_EQ(text_of("#r-from"), "田中");
  until("return document.getElementById('r-body').contentDocument.body.textContent.includes('見積書')");
  const std::string file_button = "Array.from(document.querySelectorAll('#r-attachments button'))"
                                  ".find((b) => b.textContent.includes('.pdf'))";
  EXPECT_EQ(session_->run("return " + file_button + ".textContent"), "📎 見積書.pdf (1 KB)");
  session_->run(file_button + ".click()");
  until("return document.getElementById('toast').textContent.startsWith('Saved to')");
  const std::filesystem::path path =
      session_->run("return document.getElementById('toast').textContent.slice('Saved to '.length)").get<std::string>();
  EXPECT_EQ(path.filename().string(), "見積書.pdf");
  EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

TEST_F(MailText, VisualHebrewDrawsInStoredOrder) {
  rig::User u = rig::new_user();
  // "שלום עולם" stored in the order it is shown (visual), and the same words
  // in logical order under ISO-8859-8-I, which reads right to left.
  const std::string visual = "\xED\xEC\xE5\xF2 \xED\xE5\xEC\xF9", logical = "\xF9\xEC\xE5\xED \xF2\xE5\xEC\xED";
  auto hebrew = [&](const char* charset, const std::string& words, int day) {
    return std::string("From: =?") + charset + "?Q?=E3=E5=F0?= <dana@example.il>\r\n"
           "To: user@example.org\r\nSubject: =?" + charset + "?B?" + corvelline::base64(words + " 42") + "?=\r\n" +
           dated(day) + "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=" + charset + "\r\n\r\n" + words +
           " 42\r\n";
  };
  rig::append(u, "INBOX", hebrew("iso-8859-8", visual, 1));
  rig::append(u, "INBOX", hebrew("iso-8859-8-i", logical, 2));
  start();
  add_account(u, "user@example.org", "");
  const std::string shown = "םלוע םולש 42";  // as stored: the first letter drawn leftmost
  const std::string held = "\u202D" + shown + "\u202C";
  listed({"שלום עולם 42", held});

  const std::string row = "document.querySelectorAll('#messages li .subj')[1]";
  EXPECT_EQ(in_order(row, shown), true);
  open_row(1, held);
  EXPECT_EQ(in_order("document.getElementById('r-subject')", shown), true);
  const std::string body = "document.getElementById('r-body').contentDocument.body";
  until("return " + body + ".textContent.includes(arguments[0])", {shown});
  EXPECT_EQ(in_order(body, shown), true);

  // The logical message reads right to left, as Hebrew does: its first
  // letter is drawn right of its second.
  open_row(0, "שלום עולם 42");
  until("return " + body + ".textContent.includes('שלום')");
  EXPECT_NE(in_order(body, "של"), true);
}

}  // namespace
