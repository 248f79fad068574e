// Mail written in the charsets of Japanese, Korean, Chinese and Russian
// senders, through `messages` and `open_message` against the rig's Dovecot.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "fixture.hpp"

namespace corvelline::testing {
namespace {

using ::testing::HasSubstr;

class MailInCharsets : public OpsTest {};

// "テスト①です" as Windows senders write Shift_JIS, a Korean name with a
// syllable beyond EUC-KR, an HTML alternative that names its charset only
// in a <meta>, and a GB2312 file name with a stray byte.
const std::string sjis = "\x83\x65\x83\x58\x83\x67\x87\x40\x82\xC5\x82\xB7";
const std::string message =
    "From: =?ks_c_5601-1987?B?" + base64("\x8C\x63\xC7\xD1") + "?= <kim@example.kr>\r\nTo: me@example.org\r\n"
    "Subject: =?shift_jis?B?" + base64(sjis) + "?=\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n"
    "--m\r\nContent-Type: multipart/alternative; boundary=\"a\"\r\n\r\n"
    "--a\r\nContent-Type: text/plain; charset=shift_jis\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64(sjis) +
    "\r\n--a\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\"></head>"
    "<body><p>\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0</p></body></html>\r\n--a--\r\n"
    "--m\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"=?gb2312?B?" +
    base64("\xC4\xE3\xBA\xC3\xFF\xCA\xC0\xBD\xE7.pdf") + "?=\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
    base64("%PDF-1.4") + "\r\n--m--\r\n";

TEST_F(MailInCharsets, ReadAsWrittenInTheRowAndTheOpenedMessage) {
  const uint32_t uid = rig::append(user, "INBOX", message);
  save(user);
  const Json rows = ok("messages", {{"account", id}, {"folder", "INBOX"}, {"before", 0}, {"limit", 50}}).at("items");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("subject"), "テスト①です");
  EXPECT_EQ(rows[0].at("from").at("name"), "똠한");

  const Json opened = ok("open_message", {{"account", id}, {"folder", "INBOX"}, {"uid", uid}});
  EXPECT_EQ(opened.at("subject"), "テスト①です");
  EXPECT_EQ(opened.at("from").at("name"), "똠한");
  EXPECT_EQ(opened.at("text"), "テスト①です");
  EXPECT_THAT(opened.at("html").get<std::string>(), HasSubstr("<p>Привет, мир</p>"));
  ASSERT_EQ(opened.at("attachments").size(), 1u);
  EXPECT_EQ(opened.at("attachments")[0].at("name"), "你好\uFFFD世界.pdf");
}

// Raw Shift_JIS in the Subject and the sender's name of a multipart message
// whose first text part names the charset: the header block alone names
// none, so the rows of the page, of a search and of the starred view ask
// the server for the message's structure, and read what the opened message
// reads. A message in UTF-8 beside it costs no second look.
TEST_F(MailInCharsets, RawHeaderBytesInTheRowsInTheFirstTextPartsCharset) {
  const std::string quote = "\x8C\xA9\x90\xCF\x8F\x91", tanaka = "\x93\x63\x92\x86";  // 見積書, 田中
  const uint32_t uid = rig::append(
      user, "INBOX",
      "From: " + tanaka + " <tanaka@example.jp>\r\nTo: " + tanaka + " <me@example.org>\r\nSubject: " + quote +
          " 42\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
          "--b\r\nContent-Type: multipart/alternative; boundary=a\r\n\r\n"
          "--a\r\nContent-Type: text/plain; charset=Shift_JIS\r\n\r\n42\r\n"
          "--a\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>42</p>\r\n--a--\r\n"
          "--b\r\nContent-Type: application/pdf; name=\"" + quote + ".pdf\"\r\n\r\nx\r\n--b--\r\n",
      "\\Flagged");
  rig::append(user, "INBOX", "From: Ann <ann@example.org>\r\nSubject: Plain 42\r\n\r\nx\r\n", "\\Flagged");
  save(user);
  rig::record_commands(user);
  auto check = [&](const Json& rows) {
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].at("uid"), uid);
    EXPECT_EQ(rows[1].at("subject"), "見積書 42");
    EXPECT_EQ(rows[1].at("from").at("name"), "田中");
    EXPECT_EQ(rows[1].at("to").at(0).at("name"), "田中");
    EXPECT_EQ(rows[0].at("subject"), "Plain 42");
  };
  check(ok("messages", {{"account", id}, {"folder", "INBOX"}, {"before", 0}, {"limit", 50}}).at("items"));
  check(ok("search", {{"account", id}, {"folder", "INBOX"}, {"query", "42"}}));
  check(ok("starred", {{"account", id}}).at("items"));
  const std::string sent = recorded();
  const std::string again = " UID FETCH " + std::to_string(uid) + " (UID FLAGS RFC822.SIZE BODY.PEEK[HEADER] BODYSTRUCTURE)\r\n";
  EXPECT_EQ(count(sent, again), 3u) << sent;
  EXPECT_EQ(count(sent, "BODYSTRUCTURE"), 3u) << sent;  // none for the message in UTF-8
  const Json opened = ok("open_message", {{"account", id}, {"folder", "INBOX"}, {"uid", uid}});
  EXPECT_EQ(opened.at("subject"), "見積書 42");
  EXPECT_EQ(opened.at("attachments").at(0).at("name"), "見積書.pdf");
}

// Raw KOI8-R beside a text part in UTF-8 (which raw header bytes are not)
// and an HTML part in KOI8-R: the row reads the header as the opened
// message does, in the first text part's charset that such bytes can be in.
TEST_F(MailInCharsets, RowsPassOverAPartCharsetThatRawHeadersCannotBeIn) {
  const std::string privet = "\xF0\xD2\xC9\xD7\xC5\xD4";  // Привет
  const uint32_t uid = rig::append(
      user, "INBOX",
      "From: " + privet + " <ivan@example.ru>\r\nSubject: " + privet +
          "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=a\r\n\r\n"
          "--a\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nx\r\n"
          "--a\r\nContent-Type: text/html; charset=koi8-r\r\n\r\n<p>x</p>\r\n--a--\r\n");
  save(user);
  const Json rows = ok("messages", {{"account", id}, {"folder", "INBOX"}, {"before", 0}, {"limit", 50}}).at("items");
  ASSERT_EQ(rows.size(), 1u);
  const Json opened = ok("open_message", {{"account", id}, {"folder", "INBOX"}, {"uid", uid}});
  EXPECT_EQ(opened.at("subject"), "Привет");
  EXPECT_EQ(rows[0].at("subject"), opened.at("subject"));
  EXPECT_EQ(rows[0].at("from").at("name"), "Привет");
}

}  // namespace
}  // namespace corvelline::testing
