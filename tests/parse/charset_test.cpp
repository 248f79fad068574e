// Charsets as mail is written in them: the label table, what a bad byte
// costs, and every reader of a text (the list row both ways, the opened
// message, its bodies and attachment names) reading them alike.
#include "parse/charset.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/base64.hpp"
#include "parse/full.hpp"
#include "parse/row_fields.hpp"
#include "parse/summary.hpp"

namespace corvelline::parse {
namespace {

struct Case {
  const char* label;
  std::string bytes;
  std::string text;
};

// Each family of mail under the labels its senders write.
const Case families[] = {
    // Windows-31J under its strict names: ① (0x87 0x40) is read, and so is
    // the rest of the text.
    {"shift_jis", "\x83\x65\x83\x58\x83\x67\x87\x40\x82\xC5\x82\xB7", "テスト①です"},
    {"Shift_JIS", "\x87\x40\x87\x8A", "①㈱"},
    {"x-sjis", "\x82\xA0", "あ"},
    {"windows-31j", "\xFA\x40", "ⅰ"},
    // GBK under gb2312; one stray byte between two words costs one U+FFFD.
    {"gb2312", "\xC4\xE3\xBA\xC3\xFF\xCA\xC0\xBD\xE7", "你好\uFFFD世界"},
    {"GB2312", "\x81\x40\xC4\xE3", "丂你"},
    {"gbk", "\x81\x40", "丂"},
    {"gb18030", "\x81\x30\x89\x38\xC4\xE3", "ß你"},
    // The whole Korean table under its narrow names: 똠 (0x8C 0x63).
    {"ks_c_5601-1987", "\x8C\x63\xC7\xD1", "똠한"},
    {"euc-kr", "\x8C\x63", "똠"},
    {"KS_C_5601-1987", "\xB0\xA1", "가"},
    // Windows-1252 under the names of Latin-1 and ASCII.
    {"iso-8859-1", "It\x92s \x93quoted\x94 \x80 5\x96" "6 caf\xE9", "It’s “quoted” € 5–6 café"},
    {"us-ascii", "It\x92s", "It’s"},
    {"ISO_8859-1", "\x85", "…"},
    {"latin1", "\x99", "™"},
    // Big5 with the Hong Kong additions.
    {"big5", "\xA4\x40\x87\x40", "一䏰"},
    {"big5-hkscs", "\x87\x40", "䏰"},
    // Cyrillic.
    {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", "Привет"},
    {"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0", "Привет, мир"},
    {"cp1251", "\xCF", "П"},
    // Japanese in ISO-2022-JP, with ① as Windows writes it, and EUC-JP.
    {"iso-2022-jp", "\x1B$B%F%9%H-!\x1B(B!", "テスト①!"},
    {"ISO-2022-JP", "\x1B(I1\x1B(B", "ｱ"},
    {"euc-jp", "\xA4\xA2\xAD\xA1", "あ①"},
    // Latin alphabets beside windows-1252.
    {"iso-8859-2", "Pawe\xB3 W\xB1sik", "Paweł Wąsik"},
    {"iso-8859-15", "\xA4 \xBC", "€ Œ"},
    // A sequence broken off at the end costs one U+FFFD; so does a lead byte
    // before a byte that cannot follow it, which is read on its own.
    {"shift_jis", "\x83\x65\x83", "テ\uFFFD"},
    {"shift_jis", "\x83\x65\x83 x", "テ\uFFFD x"},
    {"utf-8", "ok\xFFok\xE3\x81", "ok\uFFFDok\uFFFD"},
    {"big5", "\xA4\x40\xA4", "一\uFFFD"},
    {"iso-2022-jp", "\x1B$B%F%", "テ\uFFFD"},
    // A label that names no encoding: UTF-8 when the bytes are UTF-8, else
    // windows-1252, all of them.
    {"x-unknown", "caf\xE9", "café"},
    {"x-unknown", "caf\xC3\xA9", "café"},
    {"x-unknown", "\xC3\xA9t\xE9", "Ã©té"},
};

std::string percent(const std::string& bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += '%';
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// A message whose subject and sender's name are `c` in encoded words, with
// a plain and an HTML body and two attachments named by `c`, one in an
// encoded word and one in RFC 2231's form.
std::string message(const Case& c) {
  const std::string word = std::string("=?") + c.label + "?B?" + base64(c.bytes) + "?=";
  return "Subject: " + word + "\r\nFrom: " + word + " <a@example.org>\r\nMIME-Version: 1.0\r\n" +
         "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n"
         "--m\r\nContent-Type: multipart/alternative; boundary=\"a\"\r\n\r\n"
         "--a\r\nContent-Type: text/plain; charset=\"" + c.label + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         base64(c.bytes) + "\r\n--a\r\nContent-Type: text/html; charset=" + c.label +
         "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64(c.bytes) +
         "\r\n--a--\r\n"
         "--m\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"" + word +
         "\"\r\n\r\nx\r\n"
         "--m\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename*=" + c.label +
         "''" + percent(c.bytes) + "\r\n\r\nx\r\n--m--\r\n";
}

TEST(Charsets, EveryReaderReadsTheFamiliesOfMail) {
  for (const Case& c : families) {
    SCOPED_TRACE(std::string(c.label) + ": " + c.text);
    const std::string raw = message(c);
    const std::string head = raw.substr(0, raw.find("\r\n\r\n") + 4);
    auto quick = plain_row_fields(head);
    auto slow = message_row_fields(head);
    ASSERT_TRUE(quick && slow);
    for (const RowFields* row : {&*quick, &*slow}) {
      EXPECT_EQ(row->subject, c.text);
      EXPECT_EQ(row->from, (Person{c.text, "a@example.org"}));
    }
    EXPECT_EQ(summary(1, head, 0, {}).subject, c.text);

    auto opened = full(1, raw);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->subject, c.text);
    EXPECT_EQ(opened->from.name, c.text);
    EXPECT_EQ(opened->text, c.text);
    EXPECT_NE(opened->html.find(c.text), std::string::npos) << opened->html;
    ASSERT_EQ(opened->attachments.size(), 2u);
    for (const Attachment& a : opened->attachments) {
      EXPECT_EQ(a.name, c.text);
      EXPECT_EQ(attachment(raw, a.index)->name, c.text);
    }
  }
}

// Raw bytes in headers, without a label: UTF-8 when the value is UTF-8, else
// all of it windows-1252, beside encoded words too.
TEST(Charsets, RawHeaderBytesWithoutALabel) {
  const std::string head =
      "Subject: Caf\xE9 \x93" "au lait\x94 =?utf-8?q?=E2=82=AC?=\r\nFrom: \"Zo\xEB O\x92" "Brien\" <f@example.org>\r\n"
      "To: Zo\xC3\xAB <z@example.org>, b@example.org (J\xC3\xBCrgen)\r\nCc: Zo\xC3\xAB \xE9t\xE9 <z@example.org>\r\n";
  const std::string attached =
      "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
      "--m\r\nContent-Type: application/pdf; name=\"R\xE9sum\xE9.pdf\"\r\n\r\nx\r\n--m--\r\n";
  const std::string subject = "Café “au lait” €";
  const Person from{"Zoë O’Brien", "f@example.org"};
  const std::vector<Person> to{{"Zoë", "z@example.org"}, {"Jürgen", "b@example.org"}};
  auto row = summary(1, head + "\r\n", 0, {});
  EXPECT_EQ(row.subject, subject);
  EXPECT_EQ(row.from, from);
  EXPECT_EQ(row.to, to);
  auto opened = full(1, head + attached);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->subject, subject);
  EXPECT_EQ(opened->from, from);
  EXPECT_EQ(opened->to, to);
  EXPECT_EQ(opened->cc, (std::vector<Person>{{"ZoÃ« été", "z@example.org"}}));
  ASSERT_EQ(opened->attachments.size(), 1u);
  EXPECT_EQ(opened->attachments[0].name, "Résumé.pdf");
}

// The body of a text part under labels as senders spell them.
TEST(Charsets, BodyLabelsInAnyCaseAndWithBlanks) {
  for (const char* param : {"\" Windows-1251 \"", "WINDOWS-1251", "x-cp1251"}) {
    SCOPED_TRACE(param);
    auto f = full(1, std::string("Content-Type: text/plain; charset=") + param + "\r\n\r\n\xCF\xF0\xE8\xE2\xE5\xF2");
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->text, "Привет");
  }
}

// One sample of each encoding the table names.
TEST(Charsets, EveryEncodingOfTheTable) {
  const Case samples[] = {
      {"utf-8", "\xC3\xA9", "é"},
      {"ibm866", "\x8F", "П"},
      {"iso-8859-2", "\xB1", "ą"},
      {"iso-8859-3", "\xBB", "ğ"},
      {"iso-8859-4", "\xA2", "ĸ"},
      {"iso-8859-5", "\xBF", "П"},
      {"iso-8859-6", "\xC7", "ا"},
      {"iso-8859-7", "\xE1", "α"},
      {"iso-8859-8", "\xE0", "א"},
      {"iso-8859-8-i", "\xE0", "א"},
      {"iso-8859-10", "\xA2", "Ē"},
      {"iso-8859-13", "\xE0", "ą"},
      {"iso-8859-14", "\xA1", "Ḃ"},
      {"iso-8859-15", "\xA4", "€"},
      {"iso-8859-16", "\xAA", "Ș"},
      {"koi8-r", "\xC1", "а"},
      {"koi8-u", "\xA4", "є"},
      {"macintosh", "\x80", "Ä"},
      {"windows-874", "\xA1", "ก"},
      {"windows-1250", "\x8A", "Š"},
      {"windows-1251", "\xC0", "А"},
      {"windows-1252", "\x80\x81", "€\u0081"},
      {"windows-1253", "\xE1", "α"},
      {"windows-1254", "\xF0", "ğ"},
      {"windows-1255", "\xE0", "א"},
      {"windows-1256", "\xC7", "ا"},
      {"windows-1257", "\xE0", "ą"},
      {"windows-1258", "\xFE", "₫"},
      {"x-mac-cyrillic", "\x80", "А"},
      {"gbk", "\xC4\xE3", "你"},
      {"gb18030", "\x81\x30\x81\x30", "\u0080"},
      {"big5", "\xA4\x40", "一"},
      {"euc-jp", "\xA4\xA2", "あ"},
      {"iso-2022-jp", "\x1B$B$\"\x1B(B", "あ"},
      {"shift_jis", "\x82\xA0", "あ"},
      {"euc-kr", "\xB0\xA1", "가"},
      {"utf-16be", std::string("\0A\x30\x42", 4), "Aあ"},
      {"utf-16", std::string("A\0\x42\x30", 4), "Aあ"},
      {"x-user-defined", "a\x80\xFF", "a\uF780\uF7FF"},
      // Labels the web reads as one U+FFFD, and charsets of mail it leaves out.
      {"iso-2022-kr", "\x1B$)C\x0E\x30\x21\x0F" "a", "가a"},
      {"iso-2022-cn", "\x1B$)A\x0E\x44\x63\x0F", "你"},
      {"hz-gb-2312", "~{Dc~}", "你"},
      {"utf-7", "+ZeVnLIqe-", "日本語"},
      {"iso-2022-jp-2", "\x1B$B$\"\x1B(B", "あ"},
  };
  for (const Case& c : samples) {
    SCOPED_TRACE(c.label);
    const Encoding* e = encoding(c.label);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(decode(c.bytes, *e), c.text);
    EXPECT_EQ(to_utf8(c.bytes, c.label), c.text);
  }
  EXPECT_EQ(encoding(" \tLatin1\r\n")->name, "windows-1252");
  EXPECT_EQ(encoding("ks_c_5601-1987")->name, "EUC-KR");
  for (const char* none : {"", " ", "replacement", "x-unknown", "latin-1", "iso-8859-1 x"})
    EXPECT_EQ(encoding(none), nullptr) << none;
}

// Converters belong to their thread: threads decoding at once each get
// their own text.
TEST(Charsets, ThreadsDecodeAtOnce) {
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round)
        for (const Case& c : families)
          if (to_utf8(c.bytes, c.label) != c.text) ++wrong[t];
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace corvelline::parse
