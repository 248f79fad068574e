// List rows: a message's header block and its flags become a `Summary`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "parse/records.hpp"

namespace corvelline::parse {

// One list row. `raw` is the message's header block (bytes after it are not
// read); `flags` are the message's flags as the server gives them, system
// flags with their backslash ("\Seen"), keywords bare ("$SnoozedUntil900").
// `uid` and `size` are copied. Never fails: a header block GMime cannot read
// gives an empty sender, no recipients, "(no subject)" and date 0, with the
// send time, the held reason and the flag fields still read, as a due pass
// reads them. `part_charset` is the message's `part_header_charset`, where
// the caller knows it (from the message's structure): raw header
// bytes are read in it when the header block's own Content-Type names none
// (parse/charset.hpp, `header_bytes`).
Summary summary(uint32_t uid, std::string_view raw, uint32_t size, const std::vector<std::string>& flags,
                std::string_view part_charset = {});

// Whether the row of the header block `raw` reads better with the charset of
// the message's first text part (`summary`'s `part_charset`): the block
// holds raw header bytes that a declared charset would read, and the
// message is a multipart whose own Content-Type declares none. Quick for a
// block of UTF-8 without ESC, as nearly every block is.
bool needs_part_charset(std::string_view raw);

// Of the charsets of a message's first text/plain and first text/html
// parts, the one its raw header bytes are read in, as the opened message
// picks it: the first that names a charset such bytes can be in
// (`header_charset`: not UTF-8, not one that is no superset of ASCII); ""
// when neither does.
std::string part_header_charset(std::string_view text, std::string_view html);

// `part_header_charset` of the first text parts (as an opened message
// designates its bodies) of the message whose first bytes are `start` (its
// header block and the first lines of its body, as POP3's TOP gives them);
// "" when those bytes name none.
std::string first_part_charset(std::string_view start);

// The send time of a scheduled message: the raw value of the last
// `X-Corvelline-Send-At` header of the header block, white space stripped, as
// a signed decimal number; 0 when missing, not valid UTF-8 or not a number.
int64_t send_at(std::string_view raw);

// A stored scheduled message that is not to be sent by itself is held. The
// marks of that, each a keyword on the message:
// - `held_keyword`: held; why is in its `X-Corvelline-Held` header when the
//   server took a copy saying so;
// - `sending_keyword`: set just before the end of its data went to the SMTP
//   server, so that a delivery cut short after that, which may have
//   arrived, is never made again by itself;
// - `cut_keywords`: the first and the second of its deliveries whose data
//   went out, in part or whole, and that were not taken (cut off before
//   the end, or put off by the server at the end); the next such delivery
//   holds it (`cut_off`), so that its link is not spent on it without end.
inline constexpr std::string_view held_keyword = "$CorvellineHeld";
inline constexpr std::string_view sending_keyword = "$CorvellineSending";
inline constexpr std::string_view cut_keywords[] = {"$CorvellineCut1", "$CorvellineCut2"};
// What the row says of a message held by a keyword alone.
inline constexpr std::string_view may_have_been_delivered =
    "the server did not confirm the message; it may have been delivered \u2014 check before sending again";
inline constexpr std::string_view reason_not_stored = "it was refused for good (the reason could not be stored)";
inline constexpr std::string_view cut_off = "every try ended before the server took it";
// The most characters of a held reason that are kept and shown.
inline constexpr size_t held_reason_limit = 300;

// Why a scheduled message is held, or "" when it is not: the text of the
// last `X-Corvelline-Held` header of the header block (`header_text`: line
// breaks taken out, encoded words decoded, white space trimmed), cut to
// `held_reason_limit`; else, by its `flags`, `may_have_been_delivered`
// (`sending_keyword`), `cut_off` (`held_keyword` with the last of
// `cut_keywords`) or `reason_not_stored` (`held_keyword`). The one
// judgement of the list row and the due pass, so that a message shown held
// is never sent by itself.
std::string held(std::string_view raw, const std::vector<std::string>& flags);

// `text` cut to its first `held_reason_limit` characters, "\u2026" after it
// when something was cut.
std::string held_reason(std::string_view text);

// The wake time of the first flag that is "$SnoozedUntil" (exactly) followed
// by a signed decimal number; 0 when no flag is.
int64_t snoozed_until(const std::vector<std::string>& flags);

// Whether `flags` holds `flag` (ASCII case ignored, otherwise exact).
bool has_flag(const std::vector<std::string>& flags, std::string_view flag);

}  // namespace corvelline::parse
