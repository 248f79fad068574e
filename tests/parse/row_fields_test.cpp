#include "parse/row_fields.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fixture.hpp"
#include "parse/header.hpp"

namespace corvelline::parse {
namespace {

// Blocks the quick reader must take, each with something GMime's field
// decoders treat in their own way; the quick reading must equal GMime's.
const char* const plain_blocks[] = {
    "From: \"Sender 1\" <s1@example.org>\r\nTo: Bob <bob@example.net>, team@example.net\r\n"
    "Subject: =?UTF-8?B?UmU6IFF1YXJ0ZXJseSByZXBvcnQg4oCUIGRyYWZ0?= 1\r\nDate: Mon, 2 Mar 2026 10:00:00 +0000\r\n\r\n",
    "Subject:  =?UTF-8?B?SGVsbG8=?=\r\n  world\r\n\r\n",
    "Subject: =?iso-8859-1?q?caf=E9?= =?utf-8?q?_na=C3=AFve?=\n\n",
    "Subject: =?x-unknown?q?abc?= and =?utf-8?b?!!!?=\r\n\r\n",
    "Subject:\r\n\r\n",
    "Subject: \t \r\n\r\n",
    "subject: lower-case name\r\nFROM: <a@b.c>\r\n\r\n",
    "From: a@b.c\r\nTo: undisclosed-recipients:;\r\n\r\n",
    "To: Team: a@b.c, \"B\" <b@c.d>;, e@f.g\r\n\r\n",
    "To: \"Last, First\" <lf@example.org>,\r\n\t=?utf-8?q?J=C3=BCrgen?= <j@example.de>\r\n\r\n",
    "From: =?utf-8?q?=22quoted=22?= <q@example.org>\r\n\r\n",
    "From: not an address at all\r\nTo: ,,, <>, @\r\n\r\n",
    "From:\r\n <folded@example.org>\r\n\r\n",
    "Date: 2 Mar 2026 10:00 -0830\r\n\r\n",
    "Date: Tue, 31 Feb 2026 25:61:61 +9999\r\n\r\n",
    "Date: yesterday\r\n\r\n",
    "Date: Mon,\r\n 2 Mar 2026\r\n 10:00:00 GMT\r\n\r\n",
    "Date: Mon, 2 Mar 26 10:00:00 EST\r\n\r\n",
    "Received: from x\r\n\tby y; Mon, 2 Mar 2026 10:00:00 +0000\r\nX-Other: From: fake@example.org\r\n"
    "Subject: real\r\n\r\n",
    "Subject: no final line break",
    // Mailboxes in their plainest forms, and near misses of them.
    "From: Bob Example <bob@example.net>\r\nTo: a@b.c,d.e+f_g-h@i-j.k.l ,  \"Team 2\" <t@x.org>\r\n\r\n",
    "From: <bob@example.net>\r\nTo: a@b.c,\r\n e@f.g\r\n\r\n",
    "From: \" Bob \" <b@x.org>\r\nTo: \"\" <e@x.org>, Bob  Two <c@x.org>\r\n\r\n",
    "From: Bob<b@x.org>\r\nTo: b@x.org <c@x.org>, a@b, a@b.\r\n\r\n",
    "From: a.@b.c\r\nTo: .a@b.c, a..b@c.d, a@b..c, a@-b.c\r\n\r\n",
    "From: a@xn--bcher-kva.example\r\nTo: A <a@XN--bcher-kva.example>\r\n\r\n",
    "From: Bob.Ex <b@x.org>\r\nTo: 'Bob' <c@x.org>, O'Neil <d@x.org>\r\n\r\n",
    "From: \"Bob\\\" X\" <b@x.org>\r\nTo: \"a@b.c\" <d@e.f>\r\n\r\n",
    "From: a@b.c,\r\nTo: ,a@b.c\r\n\r\n",
    "From: a@b.c d@e.f\r\nTo: <a@b.c> x\r\n\r\n",
    "From: A <a@b.c>> \r\nTo: A <<a@b.c>\r\n\r\n",
    "From: Mary Smith <mary@x.test>, jdoe@one.test\r\nTo:     \r\n\r\n",
    "Subject: plain\ttabbed  and   spaced text\r\n\r\n",
    "Subject: a\r\n\r\n",
    // Raw UTF-8 (RFC 6532), alone and beside encoded words, in every field.
    "Subject: caf\xc3\xa9 cr\xc3\xa8me\r\n\r\n",
    "Subject: =?utf-8?q?encoded?= then raw \xc3\xbc =?iso-8859-1?q?=E9?=\r\n\r\n",
    "Subject: \xc3\xbc" "ber\r\n  gefaltet \xf0\x9f\x8e\x89\r\n\r\n",
    "Subject: \xef\xbb\xbf BOM, NBSP\xc2\xa0, LS\xe2\x80\xa8, C1\xc2\x85 end\r\n\r\n",
    "Subject:\xc2\xa0\xe3\x80\x80\r\n\r\n",
    "From: J\xc3\xbcrgen M\xc3\xbcller <j@example.de>\r\nTo: \"Zo\xc3\xab, Team\" <z@x.org>, "
    "\xe5\xb1\xb1\xe7\x94\xb0 \xe5\xa4\xaa\xe9\x83\x8e <t@x.jp>\r\n\r\n",
    "From: \"J\xc3\xbcrgen\" <j@example.de>\r\nTo: J\xc3\xbc <a@b.c>,\r\n \xc3\x9c <d@e.f>\r\n\r\n",
    "From: j\xc3\xbc@ex\xc3\xa4mple.de\r\n"
    "To: <\xd0\xb8@\xd0\xbf\xd1\x80\xd0\xb8\xd0\xbc\xd0\xb5\xd1\x80.\xd1\x80\xd1\x84>\r\n\r\n",
    "To: \xc3\x9cnic\xc3\xb6" "de: a@b.c, \xc3\xa4 <b@c.d>;, e@f.g\r\n\r\n",
    "From: =?utf-8?q?J=C3=BC?= \xc3\xbc <j@x.de>\r\n\r\n",
    "Date: Mon, 2 Mar 2026 10:00:00 +0100 \xc3\xa4\r\n\r\n",
    "Date: Mo\xc3\xa4, 2 M\xc3\xa4r 2026 10:00:00 +0100\r\n\r\n",
    "X-Mailer: Outil \xc3\xa9lectronique\r\nSubject: plain\r\n\r\n",
};

// Blocks the quick reader leaves to GMime.
const char* const other_blocks[] = {
    "From: a@b.c\r\nFrom: d@e.f\r\n\r\n",          // given twice
    "Subject: one\r\nsubject: two\r\n\r\n",          // given twice, any case
    "Subject: caf\xe9\r\n\r\n",                      // 8-bit, not UTF-8
    "Subject: ok\r\nX-Other: \xc3\r\n\r\n",            // 8-bit, not UTF-8, in another header
    "Subject: \xc0\xaf overlong\r\n\r\n",
    "Subject: a\rb\r\n\r\n",                        // bare CR
    " Subject: folded first\r\n\r\n",               // starts with a continuation
    "no colon here\r\nSubject: x\r\n\r\n",
    "Subject : spaced name\r\n\r\n",
    "From: a@b.c (Comment Name)\r\n\r\n",              // a comment in an address header
    "Date:=?8?b? 2 Mar 6 x?=\r\n\r\n",              // an encoded word in the date: the whole message reads none
    "From: a: b@c, \"D\" <d@e>;,(f@g\r\nTo: e@f\r\n\r\n",
    ": empty name\r\n\r\n",
    "\r\n",
    "",
};

TEST(RowFields, QuickReadingEqualsGMimeOnPlainBlocks) {
  for (const char* block : plain_blocks) {
    SCOPED_TRACE(block);
    auto quick = plain_row_fields(block);
    ASSERT_TRUE(quick.has_value());
    auto slow = message_row_fields(block);
    ASSERT_TRUE(slow.has_value());
    EXPECT_EQ(quick->from, slow->from);
    EXPECT_EQ(quick->to, slow->to);
    EXPECT_EQ(quick->subject, slow->subject);
    EXPECT_EQ(quick->date, slow->date);
  }
}

TEST(RowFields, OtherBlocksAreLeftToGMime) {
  for (const char* block : other_blocks) {
    SCOPED_TRACE(block);
    EXPECT_FALSE(plain_row_fields(block).has_value());
  }
}

TEST(RowFields, QuickReadingEqualsGMimeOnEveryFixture) {
  namespace fs = std::filesystem;
  int plain = 0;
  for (const fs::path& dir : {parse_test::data_dir(), parse_test::data_dir().parent_path() / "fuzz" / "parse"}) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      SCOPED_TRACE(entry.path().string());
      std::string raw = parse_test::read_file(entry.path());
      std::string_view head = std::string_view(raw).substr(0, header_block_size(raw));
      auto quick = plain_row_fields(head);
      if (!quick) continue;
      ++plain;
      auto slow = message_row_fields(head);
      ASSERT_TRUE(slow.has_value());
      EXPECT_EQ(*quick, *slow);
    }
  }
  EXPECT_GT(plain, 10);
}

}  // namespace
}  // namespace corvelline::parse
