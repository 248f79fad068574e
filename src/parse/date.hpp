// The date and time of a Date header (RFC 5322 §3.3), for the dates GMime
// 3.2's reader refuses: it reads no year before 1969 (and takes the two-digit
// years 50 to 69 for 2050 to 2069).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvelline::parse {

// `value` (raw or unfolded) as Unix seconds, the zone applied; negative before
// 1970. Read: an optional day name and comma, the day, the month's English
// name or its first three letters, the year, then optionally hour:minute with
// optional :second (60 for a leap second), or the same with full stops
// (10.00.00, as some mailers write it), either optionally followed by AM or
// PM (a 12-hour clock, hours 1 to 12), then optionally the zone, with
// white space and comments anywhere between (and the obsolete forms of RFC
// 5322 §4.3: two-digit years are 2000 to 2049 and 1950 to 1999, three-digit
// years count from 1900; the zones UT, GMT and the American ones by name,
// any other name as -0000). No time is midnight, no zone is UTC. Years 1 to
// 9999. Nothing for any other text, an impossible day or time, or a numeric
// zone beyond 23 hours and 59 minutes.
std::optional<int64_t> date_time(std::string_view value);

// Whether `value` writes the time of day `hour`:`minute`: one or two digits
// of the hour (after neither a digit nor a colon), a colon, and the two
// digits of the minute; a 12-hour clock's "AM" or "PM" after the minutes
// (or after ":SS") counts, so "10:00 PM" writes 22:00 and not 10:00.
bool writes_time(std::string_view value, int hour, int minute);

}  // namespace corvelline::parse
