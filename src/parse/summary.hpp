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
// gives an empty sender, no recipients, "(no subject)", date 0 and send time
// 0, with the flag fields still read from `flags`.
Summary summary(uint32_t uid, std::string_view raw, uint32_t size, const std::vector<std::string>& flags);

// The send time of a scheduled message: the raw value of the last
// `X-Corvelline-Send-At` header of the header block, white space stripped, as
// a signed decimal number; 0 when missing, not valid UTF-8 or not a number.
int64_t send_at(std::string_view raw);

// Why a scheduled message is held: the value of the last `X-Corvelline-Held`
// header of the header block, line breaks taken out, invalid UTF-8 as
// U+FFFD, white space trimmed; empty when missing.
std::string held(std::string_view raw);

// The wake time of the first flag that is "$SnoozedUntil" (exactly) followed
// by a signed decimal number; 0 when no flag is.
int64_t snoozed_until(const std::vector<std::string>& flags);

// Whether `flags` holds `flag` (ASCII case ignored, otherwise exact).
bool has_flag(const std::vector<std::string>& flags, std::string_view flag);

}  // namespace corvelline::parse
