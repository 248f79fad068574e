// Hostile header shapes: every reader still gives the right result, and what
// is handed to GMime's decoders stays within what they read in linear time.
// (How fast is shown by bench/parse, which runs these shapes at 200 KB.)
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse/full.hpp"
#include "parse/mime.hpp"
#include "parse/row_fields.hpp"
#include "parse/summary.hpp"
#include "parse/words.hpp"

namespace corvelline::parse {
namespace {

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// How many "=?" of `v` no "?=" follows: from each of them GMime's loose
// readers look for the end of a word to the end of `v`.
size_t unclosed(std::string_view v) {
  const size_t close = v.rfind("?=");
  size_t n = 0;
  for (size_t at = v.find("=?"); at != std::string_view::npos; at = v.find("=?", at + 1))
    if (close == std::string_view::npos || at + 2 > close) ++n;
  return n;
}

// 2,000 unclosed words, as one line, folded, and after a word that decodes.
const std::string noise = repeat("=?utf-8?q?a ", 1999) + "=?utf-8?q?a";

TEST(HostileHeaders, UnclosedWordsAreHandedOverAsWords) {
  struct Case {
    std::string value;
    Field field;
  };
  const Case cases[] = {
      {noise, Field::text},
      {"Re: " + repeat("=?x?b?z\r\n ", 2000), Field::text},
      {"=?utf-8?q?caf=C3=A9?= " + noise, Field::text},
      {"attachment; filename=\"" + noise + "\"; size=3", Field::text},
      {noise + " <ann@example.org>", Field::addresses},
      {"\"" + noise + "\" <ann@example.org>, ann@example.org (" + noise + ")", Field::addresses},
      {repeat("=?utf-8?q?N <n@example.org>, ", 500), Field::addresses},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.substr(0, 60));
    ASSERT_GT(unclosed(c.value), 400u);
    EXPECT_EQ(unclosed(whole_words(c.value, c.field)), 0u);
    EXPECT_EQ(unclosed(quiet_unclosed(c.value, c.field)), 0u);
  }
  // Within an address they stay as written; there GMime decodes nothing.
  const std::string address = repeat("a@example.org, ", 400) + "<=?utf-8?q?a@example.org>";
  EXPECT_EQ(whole_words(address, Field::addresses), address);
  // A few stay as written everywhere: GMime reads them in little time.
  const std::string few = "Re: =?utf-8?q?a =?utf-8?q?b =?utf-8?q?c";
  EXPECT_EQ(whole_words(few), few);
}

TEST(HostileHeaders, UnclosedWordsReadAsWritten) {
  const std::string head = "From: " + noise + " <ann@example.org>\r\nTo: \"" + noise + "\" <bob@example.org>, " +
                           repeat("=?utf-8?q?N <n@example.org>, ", 300) + "c@example.org\r\nSubject: =?utf-8?q?caf=C3=A9?= " +
                           noise + "\r\nDate: Mon, 2 Mar 2026 10:00:00 +0000\r\n\r\n";
  std::vector<Person> to{{noise, "bob@example.org"}};
  for (int i = 0; i < 300; ++i) to.push_back({"=?utf-8?q?N", "n@example.org"});
  to.push_back({"", "c@example.org"});
  const std::string subject = "caf\xc3\xa9 " + noise;

  auto quick = plain_row_fields(head);
  ASSERT_TRUE(quick.has_value());
  auto slow = message_row_fields(head);
  ASSERT_TRUE(slow.has_value());
  for (const RowFields& f : {*quick, *slow}) {
    EXPECT_EQ(f.from, (Person{noise, "ann@example.org"}));
    EXPECT_EQ(f.to, to);
    EXPECT_EQ(f.subject, subject);
    EXPECT_EQ(f.date, 1772445600);
  }
  auto opened = full(1, head + "hello\r\n");
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->from, (Person{noise, "ann@example.org"}));
  EXPECT_EQ(opened->to, to);
  EXPECT_EQ(opened->subject, subject);

  const std::string attached =
      "From: a@example.org\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\nhello\r\n--b\r\nContent-Type: application/pdf; name=\"" + noise +
      "\"\r\nContent-Disposition: attachment; filename=\"" + noise + ".pdf\"\r\n\r\nQUJD\r\n--b--\r\n";
  auto f = full(1, attached);
  ASSERT_TRUE(f.has_value());
  ASSERT_EQ(f->attachments.size(), 1u);
  EXPECT_EQ(f->attachments[0].name, noise + ".pdf");
}

TEST(HostileHeaders, GMimeDecodesOnlyWholeWordsOfAMessage) {
  // GMime's own decoding of a message's headers (what it spends its time on
  // while reading one) is strict: a word inside a longer word stays; the
  // records decode it themselves.
  const std::string raw = "From: x=?utf-8?q?A?=y <a@example.org>\r\nSubject: x=?utf-8?q?a?=y\r\n\r\nhello\r\n";
  auto m = read_message(raw);
  ASSERT_TRUE(m);
  EXPECT_STREQ(g_mime_message_get_subject(m.get()), "x=?utf-8?q?a?=y");
  auto f = full(1, raw);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->subject, "xay");
  EXPECT_EQ(f->from, (Person{"xAy", "a@example.org"}));

  // The parameters of a type GMime cannot read are read by the same rules.
  const std::string unreadable = "Content-Type: text; charset=\"x=?utf-8?q?a?=y\"\r\n\r\nhello\r\n";
  auto part = read_message(unreadable);
  ASSERT_TRUE(part);
  EXPECT_EQ(charset(g_mime_message_get_mime_part(part.get())), "x=?utf-8?q?a?=y");
  auto text = full(1, "Content-Type: text; charset=\"" + noise + "\"\r\n\r\nhello\r\n");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->text, "hello\n");
}

TEST(HostileHeaders, ManyAddressHeaders) {
  // Each header of a field adds its mailboxes in turn; a list GMime cannot
  // read whole keeps what comes before the fault.
  std::string head;
  std::vector<Person> to, cc;
  for (int i = 0; i < 2000; ++i) {
    const std::string n = std::to_string(i);
    head += "To: =?utf-8?q?N=C3=BC" + n + "?= <n" + n + "@example.org>\r\n";
    to.push_back({"N\xc3\xbc" + n, "n" + n + "@example.org"});
    if (i % 100 == 0) {
      head += "Cc: c" + n + "@example.org, (unclosed\r\n";
      cc.push_back({"", "c" + n + "@example.org"});
    }
  }
  head += "From: =?utf-8?q?Ann?= <ann@example.org>\r\nFrom: b@example.org\r\n\r\n";
  auto row = message_row_fields(head);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->to, to);
  EXPECT_EQ(row->from, (Person{"Ann", "ann@example.org"}));
  auto opened = full(1, head + "hello\r\n");
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->to, to);
  EXPECT_EQ(opened->cc, cc);
  EXPECT_EQ(summary(1, head, 0, {}).to, to);
}

TEST(HostileHeaders, ControlCharactersLoseNothingAroundThem) {
  // GMime ends a value at a NUL and refuses a mailbox with a control
  // character in its name; read as blanks, the sender, every recipient and
  // the rest of the subject stay.
  struct Case {
    std::string head;
    Person from;
    std::vector<Person> to;
    std::string subject;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"From: Ann\0Lee <ann@example.org>\r\nSubject: before\0after\r\n"s, {"Ann Lee", "ann@example.org"},
       {}, "before after"},
      {"From: Ann\x01 <ann@example.org>\r\nTo: Bob\x1b <bob@example.org>, c@example.org\r\nSubject: a\x7f\r\n",
       {"Ann", "ann@example.org"}, {{"Bob", "bob@example.org"}, {"", "c@example.org"}}, "a"},
      {"From: \"Ann\x08\" <ann@example.org>\r\nTo: Bob\x7f <bob@example.org>\r\n", {"Ann", "ann@example.org"},
       {{"Bob", "bob@example.org"}}, "(no subject)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    Summary row = summary(1, c.head + "\r\n", 0, {});
    EXPECT_EQ(row.from, c.from);
    EXPECT_EQ(row.to, c.to);
    EXPECT_EQ(row.subject, c.subject);
    auto opened = full(1, c.head + "\r\nhello\r\n");
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->from, c.from);
    EXPECT_EQ(opened->to, c.to);
    EXPECT_EQ(opened->text, "hello\n");
  }
}

}  // namespace
}  // namespace corvelline::parse
