// Header blocks as spam and old mailers write them, through `messages` and
// `open_message` against the rig's Dovecot: a block that ends inside a
// comment or a quoted string, dotted times, control characters in encoded
// words. The row and the opened message always agree.
#include <gtest/gtest.h>

#include "fixture.hpp"

namespace corvelline::testing {
namespace {

class Headers : public OpsTest {
 protected:
  Json page() { return ok("messages", {{"account", id}, {"folder", "INBOX"}, {"before", 0}, {"limit", 50}}); }
  Json open(uint32_t uid) {
    return ok("open_message", {{"account", id}, {"folder", "INBOX"}, {"uid", uid}, {"markRead", false}});
  }
  // The row of `uid` on the first page.
  static Json row(const Json& page, uint32_t uid) {
    for (const auto& r : page.at("items"))
      if (r.at("uid") == uid) return r;
    ADD_FAILURE() << "no row for uid " << uid;
    return Json::object();
  }
};

// A header reader stops at the end of the block, also inside a quoted pair:
// the header it cannot read gives its fallback, and the rest of the message
// and of the folder reads as before.
TEST_F(Headers, ABlockEndingInsideAValueKeepsItsRowAndThePage) {
  struct Case {
    std::string last;  // the block's last bytes, with no line end after them
    int64_t date;
    Json to;
  };
  const Json nobody = Json::array();
  const Case cases[] = {
      {"Date: (\\", 0, nobody},
      {"Date: Mon, 2 Mar 2026 (\\", 1772409600, nobody},  // no time: midnight
      {"Date: Mon, 2 Mar 2026 10:00 (\"\\", 1772445600, nobody},
      {"Date: \"\\", 0, nobody},
      {"Date: Mon, 2 Mar 2026 10:00 +0000\r\nTo: bob@example.org, (\\", 1772445600,
       Json::array({{{"name", ""}, {"email", "bob@example.org"}}})},
      {"Date: Mon, 2 Mar 2026 10:00 +0000\r\nTo: bob@example.org (\\", 1772445600, nobody},
      {"Date: Mon, 2 Mar 2026 10:00 +0000\r\nTo: \"Bob \\", 1772445600, nobody},
      {"Date: Mon, 2 Mar 2026 10:00 +0000\r\nContent-Type: text/plain (\\", 1772445600, nobody},
      {"Date: Mon, 2 Mar 2026 10:00 +0000\r\nContent-Type: text/plain; charset=\"\\", 1772445600, nobody},
  };
  save(user);
  const uint32_t before = rig::append(user, "INBOX", mail("before"));
  std::vector<uint32_t> uids;
  for (size_t k = 0; k < std::size(cases); ++k)
    uids.push_back(rig::append(user, "INBOX", "From: Ann <ann@example.org>\r\nSubject: cut " + std::to_string(k) +
                                                  "\r\n" + cases[k].last));
  const uint32_t after = rig::append(user, "INBOX", mail("after"));

  const Json rows = page();
  EXPECT_EQ(rows.at("total"), std::size(cases) + 2);
  EXPECT_EQ(row(rows, before).at("subject"), "before");
  EXPECT_EQ(row(rows, after).at("subject"), "after");
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].last);
    const Json r = row(rows, uids[k]);
    const Json opened = open(uids[k]);
    for (const Json& j : {r, opened}) {
      EXPECT_EQ(j.at("subject"), "cut " + std::to_string(k));
      EXPECT_EQ(j.at("date"), cases[k].date);
      EXPECT_EQ(j.at("from"), Json({{"name", "Ann"}, {"email", "ann@example.org"}}));
      EXPECT_EQ(j.at("to"), cases[k].to);
    }
  }
}

// A time is read as written, or the message has no date; never a time the
// header does not carry.
TEST_F(Headers, TimesAreReadAsWrittenOrNotAtAll) {
  const std::pair<std::string, int64_t> cases[] = {
      {"Mon, 2 Mar 2026 10.00.00 +0000", 1772445600},
      {"Mon, 2 Mar 2026 10.30 +0100", 1772443800},
      {"Mon Mar  2 10:00:00 2026", 1772445600},  // a form GMime reads for us
      {"Mon, 2 Mar 2026 10h00 +0000", 0},
      {"Mon, 2 Mar 2026 1000 +0000", 0},
      {"Mon, 2 Mar 2026 10:00:00.250 +0000", 0},
  };
  save(user);
  std::vector<uint32_t> uids;
  for (const auto& [value, seconds] : cases)
    uids.push_back(rig::append(user, "INBOX", "From: ann@example.org\r\nDate: " + value + "\r\n\r\nHello.\r\n"));
  const Json rows = page();
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].first);
    EXPECT_EQ(row(rows, uids[k]).at("date"), cases[k].second);
    EXPECT_EQ(open(uids[k]).at("date"), cases[k].second);
  }
}

// Control characters that encoded words decode to are blanks, in the row and
// the reader alike, as raw ones in the header are.
TEST_F(Headers, ControlsInEncodedWordsAreBlanksInTheRowAndTheReader) {
  save(user);
  const uint32_t uid = rig::append(
      user, "INBOX",
      "From: =?utf-8?q?Ann=0D=0ALee?= <ann@example.org>\r\n"
      "To: =?iso-8859-2?q?Bob=85Smith?= <bob@example.org>, =?utf-8?b?Q2FybA1EZWFu?= <carl@example.org>\r\n"
      "Cc: =?utf-8?q?Dee=E2=80=A8Ray?= <dee@example.org>\r\n"
      "Subject: =?utf-8?q?one=0Dtwo=0Athree=00four=09five=7Fsix=C2=9Fseven=E2=80=A9eight?= nine\x01ten\r\n"
      "Date: Mon, 2 Mar 2026 10:00:00 +0000\r\n\r\nHello.\r\n");
  const Json r = row(page(), uid);
  const Json opened = open(uid);
  const Json from = {{"name", "Ann  Lee"}, {"email", "ann@example.org"}};
  const Json to = Json::array({{{"name", "Bob Smith"}, {"email", "bob@example.org"}},
                               {{"name", "Carl Dean"}, {"email", "carl@example.org"}}});
  for (const Json& j : {r, opened}) {
    EXPECT_EQ(j.at("subject"), "one two three four five six seven eight nine ten");
    EXPECT_EQ(j.at("from"), from);
    EXPECT_EQ(j.at("to"), to);
  }
  EXPECT_EQ(opened.at("cc"), Json::array({{{"name", "Dee Ray"}, {"email", "dee@example.org"}}}));

  // Nothing but controls is no subject at all.
  const uint32_t blank = rig::append(user, "INBOX", "From: ann@example.org\r\nSubject: =?utf-8?q?=0D=0A=E2=80=A8?=\r\n\r\nx\r\n");
  EXPECT_EQ(row(page(), blank).at("subject"), "(no subject)");
  EXPECT_EQ(open(blank).at("subject"), "(no subject)");
}

}  // namespace
}  // namespace corvelline::testing
