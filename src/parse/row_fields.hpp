// The four header fields a list row shows, read from a message's header block.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parse/records.hpp"

namespace corvelline::parse {

struct RowFields {
  Person from;
  std::vector<Person> to;
  std::string subject = "(no subject)";
  int64_t date = 0;
  bool operator==(const RowFields&) const = default;
};

// The fields of the message GMime builds from `head`: the first mailbox of
// From, every mailbox of To, the subject decoded ("(no subject)" when missing
// or blank) and the date in UTC seconds (0 when missing or unreadable), as
// parse/fields.hpp reads them (encoded words by parse/words.hpp, dates by
// parse/date.hpp first), raw header bytes in the charset the block's own
// Content-Type declares, else in `part_charset` (parse/charset.hpp,
// `header_bytes`). Nothing when GMime finds no message in `head`.
std::optional<RowFields> message_row_fields(std::string_view head, std::string_view part_charset = {});

// The same fields, read with the same decoders but without building a
// message, which costs a few times less. Only for a plain block: every line a
// header ("Name:" with a name of visible ASCII) or a continuation of one, the
// text 7-bit or valid UTF-8 without control characters, none of From, To,
// Subject and Date given twice, no comment in From or To and no encoded word
// in Date. Any other block gives nothing; read it with `message_row_fields`.
std::optional<RowFields> plain_row_fields(std::string_view head);

}  // namespace corvelline::parse
