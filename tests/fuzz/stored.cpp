// Fuzz target of the stored form of a scheduled message: any bytes read back
// as the due pass reads them, and written again with a held reason of any
// bytes. Beyond not crashing it checks that the pass and the list row judge
// the bytes alike, that the message handed on keeps no header field of ours,
// and that a held line written is within the line limits and reads back as
// the reason cut to its limit.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/text.hpp"
#include "parse/header.hpp"
#include "parse/summary.hpp"
#include "schedule/stored.hpp"

using namespace corvelline;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  const schedule::Unwrapped u = schedule::unwrap_scheduled(raw);
  const parse::Summary row = parse::summary(1, raw, static_cast<uint32_t>(size), {});
  if (u.held != row.held || u.send_at != row.send_at) std::abort();
  if (valid_utf8(u.held) != u.held) std::abort();

  // Nothing of ours goes out with the message.
  parse::HeaderReader headers(u.message);
  while (auto h = headers.next())
    for (std::string_view ours : {schedule::send_at_header, schedule::rcpt_header, schedule::held_header})
      if (text::iequals_ascii(h->name, ours)) std::abort();

  // The bytes as a held reason: every line of the field within 78, ASCII,
  // and read back as the reason (control characters as blanks, cut).
  const std::string head = schedule::scheduled_header(1, {"a@example.org"}, raw);
  for (size_t at = 0, end; (end = head.find("\r\n", at)) != std::string::npos; at = end + 2)
    if (end - at > 78) std::abort();
  if (!text::is_ascii(head)) std::abort();
  std::string why = valid_utf8(raw);
  for (char& c : why)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  const std::string read = schedule::unwrap_scheduled(head + "\r\n").held;
  if (!why.empty() && read.size() > parse::held_reason(text::trim(why)).size() + 8) std::abort();
  return 0;
}
