// The stored form of a scheduled message, and the clock.
#include "schedule/stored.hpp"

#include <gtest/gtest.h>

#include <climits>

#include "parse/summary.hpp"
#include "schedule/clock.hpp"

namespace corvelline::schedule {
namespace {

using List = std::vector<std::string>;

TEST(Stored, WrapPutsTheTwoLinesFirst) {
  EXPECT_EQ(wrap_scheduled(1767225600, {"a@x.org", "b@y.org", "a@x.org"}, "From: me\r\n\r\nbody\r\n"),
            "X-Corvelline-Send-At: 1767225600\r\n"
            "X-Corvelline-Rcpt: a@x.org, b@y.org, a@x.org\r\n"
            "From: me\r\n\r\nbody\r\n");
}

// Many recipients: the recipient line is folded between addresses like any
// header line, and reads back whole.
TEST(Stored, LongRecipientLinesAreFolded) {
  List many;
  for (int i = 0; i < 40; ++i) many.push_back("recipient." + std::to_string(i) + "@mail.example.org");
  const std::string stored = wrap_scheduled(1767225600, many, "From: me\r\n\r\nbody\r\n");
  const std::string head = stored.substr(0, stored.find("From: me"));
  for (size_t at = 0, end; (end = head.find("\r\n", at)) != std::string::npos; at = end + 2)
    EXPECT_LE(end - at, 78u) << head.substr(at, end - at);
  EXPECT_EQ(head.substr(0, 53), "X-Corvelline-Send-At: 1767225600\r\nX-Corvelline-Rcpt: ");
  Unwrapped u = unwrap_scheduled(stored);
  EXPECT_EQ(u.send_at, 1767225600);
  EXPECT_EQ(u.recipients, many);
  EXPECT_EQ(u.message, "From: me\r\n\r\nbody\r\n");
}

TEST(Stored, UnwrapReadsWhatWrapWrote) {
  const std::string message = "Subject: hi\r\n\r\nX-Corvelline-Rcpt: not read\r\nX-Corvelline-Send-At: 5\r\n";
  Unwrapped u = unwrap_scheduled(wrap_scheduled(-42, {"a@x.org", "b@y.org"}, message));
  EXPECT_EQ(u.send_at, -42);
  EXPECT_EQ(u.recipients, (List{"a@x.org", "b@y.org"}));
  EXPECT_EQ(u.message, message);
}

TEST(Stored, UnwrapCases) {
  struct Case {
    const char* name;
    std::string in;
    int64_t send_at;
    List recipients;
    std::string message;
  };
  const Case cases[] = {
      {"empty", "", 0, {}, ""},
      {"no lines of ours", "From: a\r\n\r\nx", 0, {}, "From: a\r\n\r\nx"},
      {"plus sign", "X-Corvelline-Send-At: +17\r\nM", 17, {}, "M"},
      {"minus sign", "X-Corvelline-Send-At: -17\r\nM", -17, {}, "M"},
      {"not a number", "X-Corvelline-Send-At: 12a\r\nM", 0, {}, "M"},
      {"empty value", "X-Corvelline-Send-At:\r\nM", 0, {}, "M"},
      {"sign alone", "X-Corvelline-Send-At: -\r\nM", 0, {}, "M"},
      {"overflow", "X-Corvelline-Send-At: 9223372036854775808\r\nM", 0, {}, "M"},
      {"largest", "X-Corvelline-Send-At: 9223372036854775807\r\nM", LLONG_MAX, {}, "M"},
      {"no blank, LF alone, tab", "X-Corvelline-Send-At:\t99\nM", 99, {}, "M"},
      {"Unicode white space",
       "X-Corvelline-Send-At:\xC2\xA0"
       "8\xE2\x80\x83\r\nM",
       8,
       {},
       "M"},
      {"either order, last wins",
       "X-Corvelline-Rcpt: a@x\r\nX-Corvelline-Send-At: 1\r\nX-Corvelline-Rcpt: b@x\r\nX-Corvelline-Send-At: 2\r\nM",
       2,
       {"b@x"},
       "M"},
      {"pieces trimmed, empty ones dropped",
       "X-Corvelline-Rcpt: , a@x ,, b@y ,\t,\r\n\r\nbody",
       0,
       {"a@x", "b@y"},
       "\r\nbody"},
      {"any letter case, last wins", "x-corvelline-send-at: 5\r\nX-CORVELLINE-SEND-AT: 6\r\n", 6, {}, ""},
      {"blank before the colon", "X-Corvelline-Rcpt : a@x\r\nM", 0, {"a@x"}, "M"},
      {"below other fields, all of ours taken out",
       "From: me\r\nX-Corvelline-Send-At: 7\r\nSubject: s\r\nx-corvelline-rcpt:\r\n a@x\r\n\r\nX-Corvelline-Rcpt: b@y\r\n",
       7,
       {"a@x"},
       "From: me\r\nSubject: s\r\n\r\nX-Corvelline-Rcpt: b@y\r\n"},
      {"folded lines continue ours",
       "X-Corvelline-Rcpt: a@x,\r\n b@y,\n\tc@z\r\nX-Corvelline-Send-At:\r\n 4\r\nM\r\n",
       4,
       {"a@x", "b@y", "c@z"},
       "M\r\n"},
      {"commas in quoted local parts",
       "X-Corvelline-Rcpt: \"doe, john\"@x, \"a \\\", b\"@y,c@z\r\nM",
       0,
       {"\"doe, john\"@x", "\"a \\\", b\"@y", "c@z"},
       "M"},
      {"last line without LF", "X-Corvelline-Send-At: 3\r\nX-Corvelline-Rcpt: a@x", 3, {"a@x"}, ""},
      {"invalid UTF-8 in a value", "X-Corvelline-Rcpt: a\xFF@x\r\nM\xFF", 0, {"a\xEF\xBF\xBD@x"}, "M\xFF"},
  };
  for (const auto& c : cases) {
    Unwrapped u = unwrap_scheduled(c.in);
    EXPECT_EQ(u.send_at, c.send_at) << c.name;
    EXPECT_EQ(u.recipients, c.recipients) << c.name;
    EXPECT_EQ(u.message, c.message) << c.name;
  }
}

// Why a message is held: written after the two lines, folded like them,
// control characters as blanks; read back whole by the unwrapping and by
// the list row, and never part of the message proper.
TEST(Stored, HeldLineIsReadBackWhole) {
  const std::string why =
      "sending failed: the server refused someone.with.a.long.name@example.org: permanent error (550): 5.1.1 "
      "mailbox\r\nunavailable\there, r\xC3\xA9" "essayez plus tard";
  const std::string read =
      "sending failed: the server refused someone.with.a.long.name@example.org: permanent error (550): 5.1.1 "
      "mailbox  unavailable here, r\xC3\xA9" "essayez plus tard";
  const std::string message = "Subject: hi\r\n\r\nbody\r\n";
  const std::string stored = scheduled_header(1767225600, {"a@x.org"}, why) + message;
  const std::string head = stored.substr(0, stored.find("Subject: hi"));
  EXPECT_EQ(head.rfind("X-Corvelline-Send-At: 1767225600\r\nX-Corvelline-Rcpt: a@x.org\r\nX-Corvelline-Held: ", 0), 0u)
      << head;
  for (size_t at = 0, end; (end = head.find("\r\n", at)) != std::string::npos; at = end + 2)
    EXPECT_LE(end - at, 78u) << head.substr(at, end - at);
  Unwrapped u = unwrap_scheduled(stored);
  EXPECT_EQ(u.held, read);
  EXPECT_EQ(u.send_at, 1767225600);
  EXPECT_EQ(u.recipients, List{"a@x.org"});
  EXPECT_EQ(u.message, message);
  EXPECT_EQ(parse::summary(1, stored, 0, {}).held, read);
  EXPECT_EQ(parse::summary(1, wrap_scheduled(1, {"a@x.org"}, message), 0, {}).held, "");
  EXPECT_EQ(unwrap_scheduled(wrap_scheduled(1, {"a@x.org"}, message)).held, "");
}

// A reason can hold anything a server sends: it is stored cut to a few
// hundred characters, in lines of at most 78, ASCII, and read back as
// stored; a held line that some other program wrote whole is cut when read.
TEST(Stored, HeldReasonIsCutAndFolded) {
  std::string huge;
  for (int i = 0; i < 998; ++i) huge += std::string(8000, 'w') + "\r\n";
  const std::string head = scheduled_header(1, {"a@x.org"}, huge);
  EXPECT_LT(head.size(), 1000u);
  for (size_t at = 0, end; (end = head.find("\r\n", at)) != std::string::npos; at = end + 2)
    EXPECT_LE(end - at, 78u) << head.substr(at, end - at);
  const std::string cut = std::string(parse::held_reason_limit, 'w') + "\u2026";
  EXPECT_EQ(unwrap_scheduled(head + "\r\n").held, cut);

  const std::string turned = "refused \u202e by the server";
  EXPECT_EQ(unwrap_scheduled(scheduled_header(1, {"a@x.org"}, turned) + "\r\n").held, turned);

  const std::string raw = "X-Corvelline-Held: " + huge + "\r\n";
  EXPECT_EQ(parse::summary(1, raw, 0, {}).held, cut);
  EXPECT_EQ(unwrap_scheduled(raw).held, cut);
}

TEST(Clock, SetForTestsAndNeverBefore1970) {
  testing::set_now(1234);
  EXPECT_EQ(now(), 1234);
  testing::set_now(-5);
  EXPECT_EQ(now(), 0);
  testing::set_now(std::nullopt);
  const int64_t system =
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_LE(std::abs(now() - system), 2);
}

}  // namespace
}  // namespace corvelline::schedule
