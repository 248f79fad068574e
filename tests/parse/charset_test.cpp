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
    // Names the web's table lacks: the table's superset where ICU takes the
    // name for one of its labels (Microsoft's code pages, which ICU gives to
    // IBM's tables of their numbers, too), else the converter ICU or iconv
    // has of that name.
    {"cp932", "\x83\x65\x87\x40", "テ①"},
    {"CP936", "\x81\x40\xC4\xE3", "丂你"},
    {"cp949", "\x8C\x63\xC7\xD1", "똠한"},
    {"cp950", "\xA4\x40\x87\x40", "一䏰"},
    {"big5hkscs", "\x87\x40", "䏰"},
    {"tis620", "\xA1\xD2", "กา"},
    {"cp874", "\x80\xA1", "€ก"},
    {"latin-1", "caf\xE9 \x80", "café €"},
    {"ibm850", "\x82t\x82", "été"},
    {"iso-2022-jp-1", "\x1B$(D\x30\x21\x1B$B$\"\x1B(B", "丂あ"},
    {"cp1125", "\xF2", "Ґ"},
    {"koi8-t", "\x80", "қ"},
    {"armscii-8", "\xB2", "Ա"},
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
}

// Names beyond the table: the table's encoding where ICU reads the name as
// one of its labels, else the converter's own, one encoding per converter;
// a name no converter knows, or one with a converter's options or suffixes
// after it, is none.
TEST(Charsets, NamesTheTableLacks) {
  const std::pair<const char*, const char*> names[] = {
      {"cp932", "Shift_JIS"},     {"ms932", "Shift_JIS"},   {"cp936", "GBK"},          {"ms936", "GBK"},
      {"euc-cn", "GBK"},          {"cp949", "EUC-KR"},      {"cp950", "Big5"},         {"big5hkscs", "Big5"},
      {"tis620", "windows-874"},  {"cp874", "windows-874"}, {"latin-1", "windows-1252"}, {"iso646-us", "windows-1252"},
      {"ujis", "EUC-JP"},         {"windows-28598", "ISO-8859-8"},
  };
  for (const auto& [label, name] : names) {
    const Encoding* e = encoding(label);
    ASSERT_NE(e, nullptr) << label;
    EXPECT_EQ(e->name, name) << label;
  }
  for (const char* same : {"IBM-850", "cp850", "850"}) EXPECT_EQ(encoding(same), encoding("ibm850")) << same;
  EXPECT_EQ(encoding("VISCII"), encoding("viscii"));
  for (const char* none : {"", " ", "replacement", "x-unknown", "unknown-8bit", "x-euc-tw", "iso-8859-1 x",
                           "utf-8,swaplfnl", "koi8-r//translit", "koi8-t//ignore", "x-user-defined2"})
    EXPECT_EQ(encoding(none), nullptr) << none;
}

// A byte order mark at the start of a text or HTML body decides its
// encoding over the label, and is not shown.
TEST(Charsets, ByteOrderMarkDecidesOverTheLabel) {
  const std::string gruesse_utf8 = "Gr\xC3\xBC\xC3\x9F" "e";
  const std::string hi_be("\xFE\xFF\x05\xE9\x05\xDC\x00!", 8), hi_le("\xFF\xFE\x1F\x04\x40\x04", 6);
  struct Mark {
    const char* label;  // "" for none
    std::string bytes;
    std::string text;
  };
  const Mark cases[] = {
      {"windows-1252", "\xEF\xBB\xBF" + gruesse_utf8, "Grüße"},
      {"iso-8859-1", "\xEF\xBB\xBF" + gruesse_utf8, "Grüße"},
      {"koi8-r", "\xEF\xBB\xBF" + gruesse_utf8, "Grüße"},
      {"utf-8", "\xEF\xBB\xBF" + gruesse_utf8, "Grüße"},
      {"", "\xEF\xBB\xBF" + gruesse_utf8, "Grüße"},
      {"utf-16", hi_be, "של!"},
      {"utf-16le", hi_be, "של!"},
      {"windows-1255", hi_be, "של!"},
      {"utf-16be", hi_le, "Пр"},
      {"", hi_le, "Пр"},
      // A visual label loses to the mark: the text is read, not held.
      {"iso-8859-8", "\xEF\xBB\xBF\xD7\xA9", "ש"},
      // Without a mark the label holds, and a U+FEFF further on stays.
      {"utf-16", std::string("\x1F\x04", 2), "П"},
      {"utf-8", "a\xEF\xBB\xBF" "b", "a\uFEFFb"},
  };
  for (const Mark& c : cases) {
    SCOPED_TRACE(std::string(c.label) + ": " + c.text);
    const std::string type = *c.label ? std::string("; charset=") + c.label : std::string();
    auto plain = full(1, "Content-Type: text/plain" + type + "\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                             base64(c.bytes) + "\r\n");
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->text, c.text);
    auto html = full(1, "Content-Type: text/html" + type + "\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                            base64(c.bytes) + "\r\n");
    ASSERT_TRUE(html.has_value());
    EXPECT_EQ(html->text, c.text);
  }
}

// Text written in windows-1258 (a base letter, then a combining tone mark)
// is composed, as every other charset writes Vietnamese.
TEST(Charsets, VietnameseIsComposed) {
  const std::string tieng_viet = "Ti\xEA\xECng Vi\xEA\xF2t";
  EXPECT_EQ(to_utf8(tieng_viet, "windows-1258"), "Ti\u1EBFng Vi\u1EC7t");
  EXPECT_EQ(to_utf8(tieng_viet, "cp1258"), "Ti\u1EBFng Vi\u1EC7t");
  auto f = full(1, "Subject: =?windows-1258?Q?" + std::string("Ti=EA=ECng_Vi=EA=F2t") +
                       "?=\r\nContent-Type: text/plain; charset=windows-1258\r\n\r\n" + tieng_viet);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->subject, "Tiếng Việt");
  EXPECT_EQ(f->text, "Tiếng Việt");
}

// Raw 8-bit header bytes (no encoded word) as Japanese, Russian, Korean and
// Chinese mailers still write them, read in the charset the message declares:
// its own Content-Type's, else its first text part's.
TEST(Charsets, RawHeaderBytesInTheDeclaredCharset) {
  const Case raw[] = {
      // 0x5C, a backslash in ASCII, is the second byte of 表.
      {"shift_jis", "\x95\x5C\x8E\xA6", "表示"},
      {"cp932", "\x87\x40", "①"},
      {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", "Привет"},
      {"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
      {"euc-kr", "\xC7\xD1\xB1\xB9", "한국"},
      {"gb2312", "\xC4\xE3\xBA\xC3", "你好"},
      {"big5", "\xA4\xA4\xA4\xE5", "中文"},
      {"euc-jp", "\xA4\xA2", "あ"},
      {"iso-2022-jp", "\x1B$B%F%9%H\x1B(B", "テスト"},
      {"iso-8859-2", "Pawe\xB3", "Paweł"},
  };
  for (const Case& c : raw) {
    SCOPED_TRACE(std::string(c.label) + ": " + c.text);
    const std::string head = "Subject: " + c.bytes + " 1\r\nFrom: " + c.bytes + " <a@example.org>\r\nTo: " + c.bytes +
                             " <b@example.org>\r\nCc: \"" + c.bytes + "\" <c@example.org>\r\nReply-To: " + c.bytes +
                             " <d@example.org>\r\nMIME-Version: 1.0\r\n";
    const std::string attached = "--m\r\nContent-Type: application/pdf; name=\"" + c.bytes +
                                 ".pdf\"\r\nContent-Disposition: attachment; filename=\"" + c.bytes +
                                 ".pdf\"\r\n\r\nx\r\n--m\r\nContent-Type: text/plain\r\n"
                                 "Content-Disposition: attachment; filename*=''" + percent(c.bytes) +
                                 ".txt\r\n\r\nx\r\n--m--\r\n";
    const std::string single = head + "Content-Type: text/plain; charset=" + c.label + "\r\n\r\nbody\r\n";
    // The charset of the message itself, and of its first text part only.
    const std::string own = head + "Content-Type: multipart/mixed; boundary=m; charset=" + c.label +
                            "\r\n\r\n--m\r\nContent-Type: text/plain\r\n\r\nbody\r\n" + attached;
    const std::string part = head + "Content-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\n"
                             "Content-Type: multipart/alternative; boundary=a\r\n\r\n--a\r\n"
                             "Content-Type: text/plain; charset=\"" + c.label + "\"\r\n\r\nbody\r\n--a\r\n"
                             "Content-Type: text/html; charset=utf-8\r\n\r\n<p>body\r\n--a--\r\n" + attached;
    for (const std::string* m : {&single, &own, &part}) {
      auto f = full(1, *m);
      ASSERT_TRUE(f.has_value());
      EXPECT_EQ(f->subject, c.text + " 1");
      EXPECT_EQ(f->from, (Person{c.text, "a@example.org"}));
      EXPECT_EQ(f->to, (std::vector<Person>{{c.text, "b@example.org"}}));
      EXPECT_EQ(f->cc, (std::vector<Person>{{c.text, "c@example.org"}}));
      EXPECT_EQ(f->reply_to, (std::vector<Person>{{c.text, "d@example.org"}}));
      if (m == &single) continue;
      // The name shown is the name saved.
      ASSERT_EQ(f->attachments.size(), 2u);
      EXPECT_EQ(f->attachments[0].name, c.text + ".pdf");
      EXPECT_EQ(f->attachments[1].name, c.text + ".txt");
      for (const Attachment& a : f->attachments) EXPECT_EQ(attachment(*m, a.index)->name, a.name);
    }
    // A list row has the message's header block only: its own Content-Type.
    for (const std::string* m : {&single, &own}) {
      auto row = summary(1, m->substr(0, m->find("\r\n\r\n") + 4), 0, {});
      EXPECT_EQ(row.subject, c.text + " 1");
      EXPECT_EQ(row.from, (Person{c.text, "a@example.org"}));
      EXPECT_EQ(row.to, (std::vector<Person>{{c.text, "b@example.org"}}));
    }
  }

  // The message's own charset goes first; a value in UTF-8 stays UTF-8, and
  // an encoded word keeps its own charset beside raw bytes.
  auto mixed = full(1, "Subject: \x95\x5C =?koi8-r?b?8NLJ18XU?=\r\nFrom: \xE2\x82\xAC <a@example.org>\r\n"
                       "Content-Type: multipart/mixed; boundary=m; charset=shift_jis\r\n\r\n"
                       "--m\r\nContent-Type: text/plain; charset=koi8-r\r\n\r\nbody\r\n--m--\r\n");
  ASSERT_TRUE(mixed.has_value());
  EXPECT_EQ(mixed->subject, "表 Привет");
  EXPECT_EQ(mixed->from.name, "€");

  // A declared charset that cannot carry a header (UTF-8 itself, UTF-16),
  // or that names nothing, leaves raw bytes as they were read without one.
  for (const char* label : {"utf-8", "utf-16", "x-unknown"}) {
    SCOPED_TRACE(label);
    auto f = full(1, std::string("Subject: caf\xE9 \x1B$B\r\nContent-Type: text/plain; charset=") + label + "\r\n\r\nx");
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->subject, "café  $B");
  }
}

// Comments (RFC 2045 §5.1, RFC 5322 §3.2.2) in MIME header values are
// skipped wherever a value is read: a body's charset, a file name, a
// boundary, a transfer encoding, the charset raw headers are read in.
TEST(Charsets, CommentsInParameterValues) {
  const std::string privet = "\xF0\xD2\xC9\xD7\xC5\xD4";  // "Привет" in KOI8-R
  for (const char* type :
       {"text/plain; charset=koi8-r (Cyrillic)", "text/plain; charset=koi8-r(Cyrillic)",
        "text/plain (plain); charset=(the charset) koi8-r (Cyrillic (KOI8))",
        "text/plain; charset=\"koi8-r\" (Cyrillic)", "text/plain; charset=koi8-r\r\n (Cyrillic,\r\n folded)",
        "text/plain; charset (name) = koi8-r"}) {
    SCOPED_TRACE(type);
    const std::string m = "Subject: " + privet + "\r\nFrom: " + privet + " <a@example.org>\r\nContent-Type: " + type +
                          "\r\n\r\n" + privet;
    auto f = full(1, m);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->text, "Привет");
    EXPECT_EQ(f->subject, "Привет");
    EXPECT_EQ(f->from.name, "Привет");
    auto row = summary(1, m.substr(0, m.find("\r\n\r\n") + 4), 0, {});
    EXPECT_EQ(row.subject, "Привет");
  }

  // Names, a boundary and a transfer encoding; what stands in quotes, or in
  // an encoded word, is no comment.
  const std::string m =
      "Content-Type: multipart/mixed; boundary=b (the boundary)\r\n\r\n"
      "--b\r\nContent-Type: text/plain; charset=koi8-r (Cyrillic)\r\n"
      "Content-Transfer-Encoding: (encoded) base64 (Base64)\r\n\r\n8NLJ18XU\r\n"
      "--b\r\nContent-Type: application/pdf; name=r.pdf (the report)\r\n\r\nx\r\n"
      "--b\r\nContent-Disposition: attachment (a file); filename=\"a (1).pdf\" (a copy)\r\n\r\nx\r\n"
      "--b\r\nContent-Disposition: attachment; filename*=utf-8''%D0%9F.txt (Cyrillic)\r\n\r\nx\r\n"
      "--b\r\nContent-Disposition: attachment; filename==?utf-8?q?b(2).txt?=\r\n\r\nx\r\n"
      "--b--\r\n";
  auto f = full(1, m);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->text, "Привет");
  std::vector<std::string> names;
  for (const Attachment& a : f->attachments) {
    names.push_back(a.name);
    EXPECT_EQ(attachment(m, a.index)->name, a.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"r.pdf", "a (1).pdf", "П.txt", "b(2).txt"}));
}

// ISO-8859-8 is Hebrew in visual order (RFC 1555): text under it, and its
// aliases, is held in the order it is stored, as a browser shows it, in
// bodies and headers; its logical twin and windows-1255 are read as usual.
// File names keep their characters only (the page marks direction controls
// in them, and saving drops them).
TEST(Charsets, VisualHebrewShowsInStoredOrder) {
  const std::string lro = "\u202D", pdf = "\u202C";
  const std::string shalom = "\xED\xE5\xEC\xF9", text = "םולש";  // "שלום" stored as it is shown
  auto held = [&](const std::string& t) { return lro + t + pdf; };
  for (const char* label : {"iso-8859-8", "ISO-8859-8", "visual", "csISOLatinHebrew", "iso_8859-8:1988",
                            "windows-28598", "iso-8859-8-i", "logical", "windows-1255"}) {
    SCOPED_TRACE(label);
    const bool visual = std::string_view(label).find("8-i") == std::string_view::npos &&
                        std::string_view(label) != "logical" && std::string_view(label) != "windows-1255";
    auto shown = [&](const std::string& t) { return visual ? held(t) : t; };
    const std::string word = std::string("=?") + label + "?B?" + base64(shalom) + "?=";
    const std::string m =
        "Subject: " + word + " 2\r\nFrom: " + word + " <a@example.org>\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\nContent-Type: text/plain; charset=" + label +
        "\r\n\r\n" + shalom + " 1\r\n\r\nabc\r\n--m\r\nContent-Type: text/html; charset=" + label +
        "\r\nContent-Disposition: attachment\r\n\r\n<p>x\r\n--m\r\nContent-Type: application/pdf\r\n"
        "Content-Disposition: attachment; filename*=" + label + "''" + percent(shalom) + ".pdf\r\n\r\nx\r\n--m--\r\n";
    auto f = full(1, m);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->subject, shown(text) + " 2");
    EXPECT_EQ(f->from.name, shown(text));
    EXPECT_EQ(f->text, shown(text + " 1") + "\n\n" + shown("abc"));
    for (const std::string& line : {shown(text + " 1") + "\n", shown("abc")})
      EXPECT_NE(f->html.find(line), std::string::npos) << f->html;
    ASSERT_EQ(f->attachments.size(), 2u);
    EXPECT_EQ(f->attachments[1].name, text + ".pdf");
    EXPECT_EQ(summary(1, m.substr(0, m.find("\r\n\r\n") + 4), 0, {}).subject, shown(text) + " 2");
  }

  // An HTML body: each line of each text run is held; tags, attribute
  // values and style sheets stay as they are. A <meta> naming the charset
  // does the same.
  for (const char* type : {"text/html; charset=iso-8859-8", "text/html"}) {
    SCOPED_TRACE(type);
    auto f = full(1, std::string("Content-Type: ") + type + "\r\n\r\n<meta charset=\"iso-8859-8\"><p title=\"" + shalom + "\">" +
                         shalom + " <b>abc</b></p><style>p{color:red}</style><pre>" + shalom + "\n\n12</pre>");
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->html, "<p title=\"" + text + "\">" + held(text + " ") + "<b>" + held("abc") +
                           "</b></p><style>p{color:red}</style><pre>" + held(text) + "\n\n" + held("12") + "</pre>");
    EXPECT_EQ(f->text, held(text + " ") + held("abc") + "\n" + held(text) + " " + held("12"));
  }

  // Raw header bytes under a declared visual charset are held too, but for
  // file names.
  auto f = full(1, "Subject: " + shalom + "\r\nFrom: " + shalom + " <a@example.org>\r\n"
                   "Content-Type: multipart/mixed; boundary=m; charset=iso-8859-8\r\n\r\n"
                   "--m\r\nContent-Type: text/plain\r\n\r\nx\r\n--m\r\nContent-Type: application/pdf; name=\"" + shalom +
                   ".pdf\"\r\n\r\nx\r\n--m--\r\n");
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->subject, held(text));
  EXPECT_EQ(f->from.name, held(text));
  ASSERT_EQ(f->attachments.size(), 1u);
  EXPECT_EQ(f->attachments[0].name, text + ".pdf");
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
