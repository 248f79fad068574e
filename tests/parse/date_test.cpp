// The Date header as both ways a list row is read and the opened message
// read it: every year, the obsolete forms, and what stays unreadable.
#include "parse/date.hpp"

#include <gtest/gtest.h>

#include <string>

#include "parse/full.hpp"
#include "parse/row_fields.hpp"

namespace corvelline::parse {
namespace {

struct Case {
  const char* value;
  int64_t seconds;  // 0: no readable date
};

const Case cases[] = {
    // Before 1970, back to 1900 and earlier.
    {"Sat, 01 Jan 1955 10:00:00 +0000", -473349600},
    {"Mon, 01 Jan 1900 00:00:00 +0000", -2208988800},
    {"Wed, 01 Jan 1969 00:00:00 GMT", -31536000},
    {"Fri, 13 Dec 1901 20:45:52 +0000", -2147483648LL},
    {"Fri, 29 Feb 1952 12:00:00 +0000", -562939200},
    {"Wed, 31 Dec 1958 23:59:60 +0000", -347155200},  // a leap second
    {"Wed, 2 Mar 1955 10:00:00 -0700", -468140400},
    {"Wed, 2 Mar 1955 10:00:00 +0530", -468185400},
    {"Wed, 2 Mar 1955 10:00:00", -468165600},  // no zone: UTC
    {"2 Mar 1955", -468201600},                // no time: midnight
    {"Thu, 1 Jan 1970 01:01:40 +0100", 100},
    {"Mon, 2 Mar 2026 10:00:00 +0000", 1772445600},
    {"Fri, 31 Dec 9999 23:59:59 -1200", 253402343999},
    // Obsolete forms (RFC 5322 §4.3): two- and three-digit years, zone
    // names, comments and white space anywhere, full names.
    {"01 Jan 55 10:00 +0000", -473349600},
    {"Mon, 2 Mar 26 10:00:00 EST", 1772463600},
    {"6 Nov 94 08:49 EST", 784129740},
    {"Sat, 1 Jan 100 00:00:00 GMT", 946684800},
    {"Fri, 31 Dec 99 23:59 PST", 946713540},
    {"Mon (x), 2 (y) Mar 2026 10 : 00 : 00 +0000 (UTC)", 1772445600},
    {"Mon,\r\n 2 Mar 2026\r\n 10:00:00 GMT", 1772445600},
    {"Monday, 02 March 2026 10:00 UT", 1772445600},
    {"mon, 02 mar 2026 11:00:00 edt", 1772463600},
    {"Mon, 2 Mar 2026 10:00:00 -0000", 1772445600},
    {"Mon, 2 Mar 2026 10:00:00 MET", 1772445600},  // an unknown name: -0000
    {"Mon, 2 Mar 2026 10:00:00 A", 1772445600},    // military: -0000 too
    {"Mon, 2 Mar 2026 10.00.00 +0000", 1772445600},  // a dotted time
    {"2 Mar 2026 9.30 EST", 1772461800},
    // A 12-hour clock, as some mailers and spam write it.
    {"Mon, 2 Mar 2026 10:00:00 PM +0000", 1772488800},
    {"Mon, 2 Mar 2026 10:00 pm", 1772488800},
    {"Mon, 2 Mar 2026 12:30:00 AM -0100", 1772415000},
    {"Mon, 2 Mar 2026 12:00 PM GMT", 1772452800},
    {"Mon, 2 Mar 2026 10.00.00 AM +0000", 1772445600},
    // Forms only GMime's reader takes, still read.
    {"Mon Mar  2 10:00:00 2026", 1772445600},
    {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
    {"Mon, 02 Mar 2026 10:00:00 +00:00", 1772445600},
    {"Mon, 2 Mar 2026 10:00:00 +0000 extra", 1772445600},
    {"Mon, 2 Mar 2026 10:00:00 +2400", 1772445600},  // a zone out of range is left out
    // Unreadable, GMime's midnight for a time it cannot read included.
    {"Mon, 2 Mar 2026 10h00 +0000", 0},
    {"Mon, 2 Mar 2026 10:00:00.5 +0000", 0},
    {"Mon 2 Mar 2026 10.00.00 +0000 x", 0},
    {"Tue, 31 Feb 2026 10:00:00 +0000", 0},
    {"Thu, 29 Feb 1900 10:00:00 +0000", 0},
    {"Mon, 2 Mar 2026 24:00:00 +0000", 0},
    {"Mon, 2 Mar 2026 13:00 PM +0000", 0},
    {"Mon, 2 Mar 2026 0:30 AM +0000", 0},
    {"Mon Mar  2 10:00:00 PM 2026", 0},  // GMime's 10:00 is not the time written
    {"yesterday", 0},
    {"", 0},
};

TEST(Date, EveryReaderReadsTheSameSeconds) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string head = std::string("Date: ") + c.value + "\r\nSubject: s\r\n\r\n";
    auto quick = plain_row_fields(head);
    ASSERT_TRUE(quick.has_value());
    EXPECT_EQ(quick->date, c.seconds);
    auto slow = message_row_fields(head);
    ASSERT_TRUE(slow.has_value());
    EXPECT_EQ(slow->date, c.seconds);
    auto opened = full(1, head + "body\r\n");
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->date, c.seconds);
  }
}

TEST(Date, TheLastDateHeaderCounts) {
  const std::string raw =
      "Date: Sat, 01 Jan 1955 10:00:00 +0000\r\nDate: Mon, 01 Jan 1900 00:00:00 +0000\r\n\r\nbody\r\n";
  EXPECT_EQ(message_row_fields(raw.substr(0, raw.find("body")))->date, -2208988800);
  EXPECT_EQ(full(1, raw)->date, -2208988800);
}

TEST(Date, OwnReaderRefusesWhatItDoesNotKnow) {
  for (const char* v : {"Mon Mar  2 10:00:00 2026", "2026-03-02T10:00:00Z", "Mon, 2 Mar 2026 10:00:00 +0060",
                        "2 Mar 12026 10:00 +0000", "Mon, 2 Mar 2026 10:00:00.5 +0000", "Mon 2 Mar 2026"}) {
    SCOPED_TRACE(v);
    EXPECT_FALSE(date_time(v).has_value());
  }
}

}  // namespace
}  // namespace corvelline::parse
