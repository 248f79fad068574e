#include "parse/summary.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvelline::parse {
namespace {

using Flags = std::vector<std::string>;

Summary row(const std::string& raw, Flags flags = {}) { return summary(9, raw, 1234, flags); }

TEST(Summary, UnreadableHeaderBlockStillGivesARowWithItsFlags) {
  const std::string cases[] = {"", "no colon on this line\r\n", std::string("\x00\xff\xfe\x01", 4),
                               " X-Corvelline-Send-At: 5\r\nSubject: x\r\n\r\n"};
  for (const auto& raw : cases) {
    SCOPED_TRACE(raw);
    Summary s = row(raw, {"\\Seen", "$SnoozedUntil900"});
    EXPECT_EQ(s.from, Person{});
    EXPECT_TRUE(s.to.empty());
    EXPECT_EQ(s.subject, "(no subject)");
    EXPECT_EQ(s.date, 0);
    EXPECT_EQ(s.send_at, 0);
    EXPECT_TRUE(s.seen);
    EXPECT_EQ(s.snoozed_until, 900);
    EXPECT_EQ(s.uid, 9u);
    EXPECT_EQ(s.size, 1234u);
  }
}

TEST(Summary, SubjectFallsBackWhenMissingEmptyOrBlank) {
  const std::pair<std::string, std::string> cases[] = {
      {"From: a@b.c\r\n\r\n", "(no subject)"},
      {"Subject:\r\n\r\n", "(no subject)"},
      {"Subject:   \t \r\n\r\n", "(no subject)"},
      {"Subject: =?utf-8?Q?=E3=80=80?=\r\n\r\n", "(no subject)"},  // U+3000 only
      {"Subject: =?utf-8?Q?Hello_there?=\r\n\r\n", "Hello there"},
      {"Subject: long\r\n  folded line\r\n\r\n", "long  folded line"},
  };
  for (const auto& [raw, want] : cases) EXPECT_EQ(row(raw).subject, want) << raw;
}

TEST(Summary, AddressesFlattenGroupsAndKeepTheirSpelling) {
  Summary s = row(
      "From: \"First One\" <First@Example.COM>, second@example.com\r\n"
      "To: team: x@example.com, \"Why\" <y@example.com>;, empty:;, plain@example.com\r\n\r\n");
  EXPECT_EQ(s.from, (Person{"First One", "First@Example.COM"}));
  EXPECT_EQ(s.to, (std::vector<Person>{{"", "x@example.com"}, {"Why", "y@example.com"}, {"", "plain@example.com"}}));

  EXPECT_EQ(row("From: crew: Ann <ann@example.com>, bob@example.com;\r\n\r\n").from,
            (Person{"Ann", "ann@example.com"}));
  EXPECT_EQ(row("Subject: nobody\r\n\r\n").from, Person{});
}

TEST(Summary, DateIsUtcSecondsOrZero) {
  EXPECT_EQ(row("Date: Thu, 01 Jan 1970 01:01:40 +0100\r\n\r\n").date, 100);
  EXPECT_EQ(row("Date: Tue, 02 Jan 2024 10:00:00 -0500\r\n\r\n").date, 1704207600);
  EXPECT_EQ(row("Date: sometime next week\r\n\r\n").date, 0);
  EXPECT_EQ(row("Subject: undated\r\n\r\n").date, 0);
}

TEST(Summary, FlagsIgnoreAsciiCaseButNeedTheBackslash) {
  struct Case {
    Flags flags;
    bool seen, flagged, answered;
  } cases[] = {
      {{"\\SEEN", "\\flagged"}, true, true, false},
      {{"\\Answered"}, false, false, true},
      {{"Seen", "Flagged", "answered"}, false, false, false},
      {{"\\Seen ", " \\Seen", "\\Seen\\Seen"}, false, false, false},
      {{"\\Deleted", "\\Draft", "$Forwarded"}, false, false, false},
  };
  for (const auto& c : cases) {
    Summary s = row("Subject: x\r\n\r\n", c.flags);
    EXPECT_EQ(s.seen, c.seen) << c.flags.front();
    EXPECT_EQ(s.flagged, c.flagged) << c.flags.front();
    EXPECT_EQ(s.answered, c.answered) << c.flags.front();
  }
}

TEST(Summary, SnoozeKeywordIsTheFirstThatReadsAsANumber) {
  const std::pair<Flags, int64_t> cases[] = {
      {{"$SnoozedUntil", "$SnoozedUntilsoon", "$SnoozedUntil800", "$SnoozedUntil900"}, 800},
      {{"$snoozeduntil800"}, 0},
      {{"$SnoozedUntil9223372036854775808", "$SnoozedUntil5"}, 5},
      {{"$SnoozedUntil9223372036854775807"}, INT64_MAX},
      {{"$SnoozedUntil-30"}, -30},
      {{"$SnoozedUntil+30"}, 30},
      {{"$SnoozedUntil 30", "$SnoozedUntil30 ", "$SnoozedUntil+-3", "$SnoozedUntil-"}, 0},
      {{}, 0},
  };
  for (const auto& [flags, want] : cases)
    EXPECT_EQ(row("Subject: x\r\n\r\n", flags).snoozed_until, want) << (flags.empty() ? "" : flags.front());
}

TEST(Summary, SendTimeIsTheRawValueOfTheLastHeader) {
  const std::pair<std::string, int64_t> cases[] = {
      {"x-corvelline-send-at: 700\r\n", 700},
      {"X-Corvelline-Send-At:   +42  \r\n", 42},
      {"X-Corvelline-Send-At: -5\r\n", -5},
      {"X-Corvelline-Send-At: 700 later\r\n", 0},
      {"X-Corvelline-Send-At:\r\n", 0},
      {"X-Corvelline-Send-At: 70\r\n 0\r\n", 0},
      {"X-Corvelline-Send-At:\r\n 700\r\n", 700},
      {"X-Corvelline-Send-At: 1\r\nSubject: s\r\nX-CORVELLINE-SEND-AT: 2\r\n", 2},
      {"X-Corvelline-Send-At: 2\r\nX-Corvelline-Send-At: soon\r\n", 0},
      {"X-Corvelline-Send-At: 9223372036854775808\r\n", 0},
      {"X-Corvelline-Send-At: \xC2\xA0" "55\xE3\x80\x80\r\n", 55},  // Unicode white space
      {"X-Corvelline-Send-At: 55\xFF\r\n", 0},                       // not UTF-8
      {"X-Corvelline-Send-At: =?utf-8?Q?55?=\r\n", 0},               // raw, not decoded
      {"X-Corvelline-Send-At : 66\r\n", 66},
      {"X-Corvelline-Send-At-Later: 66\r\n", 0},
      {"X-Corvelline-Send-At: 5\n", 5},
  };
  for (const auto& [header, want] : cases)
    EXPECT_EQ(row("Subject: scheduled\r\n" + header + "\r\nbody\r\n").send_at, want) << header;
}

TEST(Summary, ReadsTheHeaderBlockOnly) {
  Summary s = row("Subject: head\r\n\r\nSubject: body\r\nX-Corvelline-Send-At: 9\r\nFrom: x@y.z\r\n");
  EXPECT_EQ(s.subject, "head");
  EXPECT_EQ(s.send_at, 0);
  EXPECT_EQ(s.from, Person{});
}

}  // namespace
}  // namespace corvelline::parse
