// Lookalike domains are shown in their ASCII form wherever an address is
// shown; a domain in one script that reads as what it is stays in Unicode.
#include "parse/domain.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse/full.hpp"
#include "parse/summary.hpp"

namespace corvelline::parse {
namespace {

TEST(Domains, LookalikesShowTheirAsciiForm) {
  const std::pair<const char*, const char*> cases[] = {
      // Scripts mixed in one label: a Cyrillic "а", Greek "ο" or "о" among
      // Latin letters, digits beside a lookalike letter.
      {"support@аpple.com", "support@xn--pple-43d.com"},
      {"a@gооgle.com", "a@xn--ggle-55da.com"},
      {"a@tοp.example", "a@xn--tp-jbc.example"},
      {"a@exаmple.bücher.de", "a@xn--exmple-4nf.bücher.de"},
      {"a@a1о.com", "a@xn--a1-gmc.com"},
      // One script, but confusable with plain ASCII letters.
      {"a@аррӏе.com", "a@xn--80ak6aa92e.com"},
      {"a@ѕсоре.com", "a@xn--e1argc3h.com"},
      {"a@αρρ.gr", "a@xn--mxa6aa.gr"},
      {"a@paypaı.com", "a@xn--paypa-r4a.com"},
      // No valid label: its characters' Punycode ("xn--a" decodes to U+0080).
      {"a@\xC2\x80.com", "a@xn--a.com"},
      // Plain IDNs in one script (with Han and kana, as Japanese writes).
      {"a@bücher.example", "a@bücher.example"},
      {"a@faß.de", "a@faß.de"},
      {"a@пример.рф", "a@пример.рф"},
      {"a@москва.рф", "a@москва.рф"},
      {"a@παράδειγμα.gr", "a@παράδειγμα.gr"},
      {"a@例え.jp", "a@例え.jp"},
      {"a@日本語とカタカナ.jp", "a@日本語とカタカナ.jp"},
      {"a@한국.kr", "a@한국.kr"},
      {"a@مثال.eg", "a@مثال.eg"},
      {"a@דוגמה.il", "a@דוגמה.il"},
      {"a@ตัวอย่าง.th", "a@ตัวอย่าง.th"},
      {"a@उदाहरण.in", "a@उदाहरण.in"},
      // IDNA's other dots separate labels too.
      {"a@bücher。example", "a@bücher.example"},
      {"a@аpple．com", "a@xn--pple-43d.com"},
      // ASCII, and what is no address, as it is; the local part as written.
      {"Bob@EXAMPLE.com", "Bob@EXAMPLE.com"},
      {"a@xn--pple-43d.com", "a@xn--pple-43d.com"},
      {"jürgen@example.de", "jürgen@example.de"},
      {"no-domain", "no-domain"},
      {"a@", "a@"},
  };
  for (const auto& [address, shown] : cases) EXPECT_EQ(shown_address(address), shown) << address;
}

TEST(Domains, Punycode) {
  // RFC 3492 §7.1 (A) and (L), and the length bound.
  EXPECT_EQ(punycode("\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628\u064A"
                     "\u061F"),
            "egbpdaj6bu4bxfgehfvwxn");
  EXPECT_EQ(punycode("3\u5E74B\u7D44\u91D1\u516B\u5148\u751F"), "3B-ww4c5e180e575a65lsy2b");
  EXPECT_EQ(punycode("bücher"), "bcher-kva");
  const std::string cut = punycode(std::string(70, 'a') + "ü");
  EXPECT_EQ(cut, std::string(63, 'a') + "-\u2026");
}

// A mail link's addresses, percent-encoded or raw, in lists and with
// display names, as the reader shows addresses; what follows "?" as it was.
TEST(Domains, MailLinksCarryTheShownForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"mailto:support@%D0%B0pple.com?subject=Hi%20there", "mailto:support@xn--pple-43d.com?subject=Hi%20there"},
      {" MailTo:support@\xD0\xB0pple.com ", "MailTo:support@xn--pple-43d.com"},
      {"mailto:%22Doe,%20Jane%22%20%3Cj@%D0%B0pple.com%3E,b@x.example",
       "mailto:%22Doe,%20Jane%22%20<j@xn--pple-43d.com>,b@x.example"},
      {"mailto:a@b%C3%BCcher.example,c@%D0%B0pple.com", "mailto:a@bücher.example,c@xn--pple-43d.com"},
      // Nothing to change, not UTF-8 once decoded, or no mail link.
      {"mailto:a@b%C3%BCcher.example", "mailto:a@b%C3%BCcher.example"},
      {"mailto:carol%40example.com?subject=Hi", "mailto:carol%40example.com?subject=Hi"},
      {"mailto:a@%D0pple.com", "mailto:a@%D0pple.com"},
      {"https://\xD0\xB0pple.com/", "https://\xD0\xB0pple.com/"},
  };
  for (const auto& [href, shown] : cases) EXPECT_EQ(shown_mailto(href), shown) << href;

  // What the reader is given to show.
  const auto f = full(1,
                      "From: a@example.org\r\nSubject: Links\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
                      "<a href=\"mailto:support@%D0%B0pple.com\">write</a>\r\n");
  ASSERT_TRUE(f.has_value());
  EXPECT_NE(f->html.find("href=\"mailto:support@xn--pple-43d.com\""), std::string::npos) << f->html;
}

// Every address the row and the reader show: From, To, Cc, Reply-To, as
// encoded in the message (xn--) or written in raw UTF-8.
TEST(Domains, RowsAndReaderShowLookalikesInAsciiForm) {
  const std::string m =
      "From: Apple Support <support@xn--pple-43d.com>\r\n"
      "To: me@xn--bcher-kva.example, Bank <bank@xn--80ak6aa92e.com>\r\n"
      "Cc: =?utf-8?q?Gr=C3=BC=C3=9Fe?= <c@\xD0\xB0pple.com>\r\nReply-To: r@xn--ggle-55da.com\r\n"
      "Subject: Your account\r\n\r\nHi\r\n";
  const Person from{"Apple Support", "support@xn--pple-43d.com"};
  const std::vector<Person> to{{"", "me@bücher.example"}, {"Bank", "bank@xn--80ak6aa92e.com"}};
  auto row = summary(1, m.substr(0, m.find("\r\n\r\n") + 4), 0, {});
  EXPECT_EQ(row.from, from);
  EXPECT_EQ(row.to, to);
  auto f = full(1, m);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->from, from);
  EXPECT_EQ(f->to, to);
  EXPECT_EQ(f->cc, (std::vector<Person>{{"Grüße", "c@xn--pple-43d.com"}}));
  EXPECT_EQ(f->reply_to, (std::vector<Person>{{"", "r@xn--ggle-55da.com"}}));
}

}  // namespace
}  // namespace corvelline::parse
