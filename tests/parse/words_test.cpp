// Encoded words (RFC 2047) as every reader of a header decodes them: both
// ways a list row is read, the opened message, and attachment names.
#include "parse/words.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse/base64.hpp"
#include "parse/full.hpp"
#include "parse/row_fields.hpp"
#include "parse/summary.hpp"

namespace corvelline::parse {
namespace {

struct Case {
  const char* value;  // as written in the header, folds included
  const char* text;   // as the reader shows it
};

const Case cases[] = {
    // A padded word, then more: what follows the pad is kept.
    {"=?utf-8?B?w5xiZXJwcsO8ZnVuZyBkZXIgUmVjaG51bmc=?=\r\n =?utf-8?B?Li4u?=", "\xc3\x9c" "berpr\xc3\xbc" "fung der Rechnung..."},
    {"=?utf-8?B?QW5uYQ==?= =?utf-8?B?IE3DvGxsZXI=?=", "Anna M\xc3\xbcller"},
    // Unpadded words keep their last bytes.
    {"=?utf-8?B?QW5uYQ?= =?utf-8?B?IE3DvGxsZXI?=", "Anna M\xc3\xbcller"},
    {"=?UTF-8?b?w6k?=", "\xc3\xa9"},
    // B and Q side by side, in either order.
    {"=?utf-8?B?QW5uYQ==?= =?utf-8?Q?_M=C3=BCller?=", "Anna M\xc3\xbcller"},
    {"=?utf-8?q?Anna_?= =?UTF-8?B?TcO8bGxlcg==?=", "Anna M\xc3\xbcller"},
    // A character split across two words, in B, in Q, and across B and Q.
    {"=?utf-8?B?QcM=?= =?utf-8?B?nGxsZXI=?=", "A\xc3\x9cller"},
    {"=?utf-8?Q?M=C3?= =?utf-8?Q?=BCller?=", "M\xc3\xbcller"},
    {"=?utf-8?B?TcM=?=\r\n\t=?utf-8?Q?=BCller?=", "M\xc3\xbcller"},
    // Different charsets side by side; charset names in any case.
    {"=?iso-8859-1?Q?caf=E9?= =?utf-8?B?IOKCrA==?=", "caf\xc3\xa9 \xe2\x82\xac"},
    {"=?iso-8859-1?B?6Q==?= =?ISO-8859-1?B?6Q==?=", "\xc3\xa9\xc3\xa9"},
    {"=?iso-2022-jp?B?GyRCJUYlOSVIGyhC?= =?utf-8?B?IQ==?=", "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88!"},
    {"=?utf-8*de?Q?Gr=C3=BC=C3=9Fe?=", "Gr\xc3\xbc\xc3\x9f" "e"},
    // White space between words goes; beside plain text it stays.
    {"=?utf-8?Q?a?=  =?utf-8?Q?b?=\r\n =?utf-8?Q?c?=", "abc"},
    {"=?utf-8?Q?a?= b =?utf-8?Q?c?=", "a b c"},
    {"Re =?utf-8?B?QW5uYQ==?= x", "Re Anna x"},
    // Words that do not decode stay as written, with the white space beside them.
    {"=?utf-8?B?!!!?= =?utf-8?Q?ok?=", "=?utf-8?B?!!!?= ok"},
    {"=?utf-8?B?QW5uYQ==QQ==?=", "=?utf-8?B?QW5uYQ==QQ==?="},
    {"=?utf-8?B?QW5uY?=", "=?utf-8?B?QW5uY?="},
    {"=?utf-8?X?abc?= =?utf-8?Q?d?=", "=?utf-8?X?abc?= d"},
    {"=??Q?abc?=", "=??Q?abc?="},
    // A label that names no encoding: its bytes as they are when UTF-8.
    {"=?x-unknown?Q?caf=C3=A9?=", "caf\xc3\xa9"},
};

std::string attachment_message(const std::string& disposition, const std::string& type) {
  return "From: a@example.org\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
         "--b\r\nContent-Type: text/plain\r\n\r\nhello\r\n"
         "--b\r\nContent-Type: " +
         type + "\r\nContent-Disposition: " + disposition +
         "\r\nContent-Transfer-Encoding: base64\r\n\r\nQUJD\r\n--b--\r\n";
}

// The subject as the quick list row, the list row from GMime's whole message
// and the opened message read it, and the same for the sender's name.
void expect_everywhere(const std::string& head, const std::string& subject, const std::string& name) {
  auto quick = plain_row_fields(head);
  ASSERT_TRUE(quick.has_value());
  auto slow = message_row_fields(head);
  ASSERT_TRUE(slow.has_value());
  auto opened = full(1, head + "\r\nbody\r\n");
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(quick->subject, subject);
  EXPECT_EQ(slow->subject, subject);
  EXPECT_EQ(opened->subject, subject);
  EXPECT_EQ(quick->from.name, name);
  EXPECT_EQ(slow->from.name, name);
  EXPECT_EQ(opened->from.name, name);
  EXPECT_EQ(opened->from.email, "a@example.org");
}

TEST(EncodedWords, SubjectsAndNamesInEveryReader) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string head = std::string("Subject: ") + c.value + "\r\nFrom: " + c.value + " <a@example.org>\r\n\r\n";
    expect_everywhere(head, c.text, c.text);
  }
}

TEST(EncodedWords, AttachmentNames) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string quoted = std::string("\"") + c.value + "\"";
    for (const std::string& raw :
         {attachment_message("attachment; filename=" + quoted, "application/pdf"),
          attachment_message("attachment", "application/pdf; name=" + quoted)}) {
      auto f = full(1, raw);
      ASSERT_TRUE(f.has_value());
      ASSERT_EQ(f->attachments.size(), 1u);
      EXPECT_EQ(f->attachments[0].name, c.text);
      auto file = attachment(raw, f->attachments[0].index);
      ASSERT_TRUE(file.has_value());
      EXPECT_EQ(file->name, c.text);
    }
  }
  // RFC 2231: a value continued over several parameters, percent-encoded
  // (a character split between the pieces) or holding encoded words.
  const Case continued[] = {
      {"filename*0*=utf-8''%C3; filename*1*=%9Cber.pdf", "\xc3\x9c" "ber.pdf"},
      {"filename*0=\"=?utf-8?B?QW5uYQ==?=\"; filename*1=\"=?utf-8?B?IE3DvGxsZXI=?=.pdf\"", "Anna M\xc3\xbcller.pdf"},
      {"filename*0=\"=?utf-8?Q?M=C3?=\"; filename*1=\"=?utf-8?Q?=BCller?=\"", "M\xc3\xbcller"},
  };
  for (const Case& c : continued) {
    SCOPED_TRACE(c.value);
    auto f = full(1, attachment_message(std::string("attachment; ") + c.value, "application/pdf"));
    ASSERT_TRUE(f.has_value());
    ASSERT_EQ(f->attachments.size(), 1u);
    EXPECT_EQ(f->attachments[0].name, c.text);
  }
}

TEST(EncodedWords, AddressesKeepTheirOwnText) {
  const std::string padded = "=?utf-8?B?QW5uYQ==?= =?utf-8?B?IE3DvGxsZXI=?=";
  const std::string head = "From: \"" + padded + "\" <a@example.org>\r\nTo: " + padded + " <b@example.org>, " +
                           "=?utf-8?Q?x?=@example.org, C <=?utf-8?Q?y?=@example.org>,\r\n " + padded +
                           "<d@example.org>\r\nCc: e@example.org (" + padded + ")\r\nReply-To: " + padded +
                           " <f@example.org>\r\n\r\nbody\r\n";
  const std::string name = "Anna M\xc3\xbcller";
  const std::vector<Person> to{{name, "b@example.org"},
                               {"", "=?utf-8?Q?x?=@example.org"},
                               {"C", "=?utf-8?Q?y?=@example.org"},
                               {name, "d@example.org"}};
  auto quick = plain_row_fields(head.substr(0, head.find("\r\n\r\n") + 4));
  ASSERT_TRUE(quick.has_value());
  auto opened = full(1, head);
  ASSERT_TRUE(opened.has_value());
  for (const auto& [from, list] : {std::pair{quick->from, quick->to}, std::pair{opened->from, opened->to}}) {
    EXPECT_EQ(from, (Person{name, "a@example.org"}));
    EXPECT_EQ(list, to);
  }
  EXPECT_EQ(opened->cc, (std::vector<Person>{{name, "e@example.org"}}));
  EXPECT_EQ(opened->reply_to, (std::vector<Person>{{name, "f@example.org"}}));
}

TEST(EncodedWords, LongSubjectOfManyPaddedWords) {
  // 10,000 characters, a quarter of them two bytes long, as 250 words of 40
  // characters, most of them padded.
  std::string words, chars;
  for (int w = 0; w < 250; ++w) {
    std::string piece;
    for (int k = 0; k < 40; ++k) piece += k % 4 == 0 ? std::string("\xc3\xbc") : std::string(1, 'a' + (w + k) % 26);
    chars += piece;
    words += (w ? "\r\n =?utf-8?B?" : "=?utf-8?B?") + base64(piece) + "?=";
  }
  ASSERT_NE(words.find("=?="), std::string::npos);
  const std::string head = "Subject: " + words + "\r\nFrom: a@example.org\r\n\r\n";
  auto quick = plain_row_fields(head);
  ASSERT_TRUE(quick.has_value());
  EXPECT_EQ(quick->subject, chars);
  EXPECT_EQ(message_row_fields(head)->subject, chars);
  EXPECT_EQ(summary(1, head, 0, {}).subject, chars);
  auto opened = full(1, head + "\r\nbody\r\n");
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->subject, chars);
  EXPECT_EQ(g_utf8_strlen(chars.data(), static_cast<gssize>(chars.size())), 10000);
}

TEST(EncodedWords, ValueWithoutWordsStaysAsItIs) {
  for (const char* v : {"", "plain text", "=? not a word ?=", "a =?utf-8?Q?unclosed", "=?utf-8?Z?x?="}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(whole_words(v), v);
    EXPECT_FALSE(has_word(v));
  }
  EXPECT_TRUE(has_word("x =?utf-8?Q?a?= y"));
}

}  // namespace
}  // namespace corvelline::parse
