// The header fields a list row and an opened message share, read through
// GMime with the fallbacks the page expects. All text is valid UTF-8.
#pragma once

#include <gmime/gmime.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "parse/charset.hpp"

namespace corvelline::parse {

// The decoded, unfolded Subject (the last one, as GMime reads it; encoded
// words and raw bytes as parse/words.hpp reads them, under the charset the
// message declares, `declared`), control characters as blanks
// (parse/controls.hpp); "(no subject)" when it is missing, empty or only
// white space.
std::string subject(GMimeMessage* m, const Encoding* declared);

// A decoded subject under the same rules.
std::string subject_text(std::string decoded);

// The Date header (the last one) as Unix seconds, its zone applied: by
// `date_time` (parse/date.hpp), else as GMime reads it (`gmime_date`); 0 when
// missing or unreadable.
int64_t date(GMimeMessage* m);

// GMime's reading `read` (null for none) of the Date value `value` as Unix
// seconds, taken only when the hour and minute it gives in the zone it read
// are written in `value` (`writes_time`, parse/date.hpp); else 0. GMime reads
// a time it does not know ("10h00", "1000") as midnight.
int64_t gmime_date(GDateTime* read, std::string_view value);

// The id of the (last) Message-ID header in angle brackets, as
// parse/ids.hpp's `own_id` reads it; "" when there is none.
std::string message_id(GMimeMessage* m);

// Every id that parse/ids.hpp reads in the (first) References header, as
// GMime gives its value (encoded words decoded, which our own writer uses
// for an id too long for a line), in order, each in angle brackets, joined
// by one blank; "" when the header is missing or holds no id.
std::string references(GMimeMessage* m);

}  // namespace corvelline::parse
