// The top-level header block of a message as raw bytes (RFC 5322 §2.2), for
// what must be read byte for byte rather than as GMime decodes it, and the
// number rule of the send-time header and the snooze keyword.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvelline::parse {

// The length of the header block at the start of `raw`, the empty line that
// closes it included; all of `raw` when no empty line follows.
size_t header_block_size(std::string_view raw);

// One header of a header block.
struct Header {
  std::string_view name;   // blanks and tabs before the colon dropped
  size_t start = 0;        // where its first line begins in the block
  std::string_view value;  // as in `last_header`
};

// The headers of the header block at the start of `raw`, one by one, in
// order. Lines that are neither a header nor a continuation are passed over.
class HeaderReader {
 public:
  explicit HeaderReader(std::string_view raw) : raw_(raw) {}
  // The next header; nothing after the last.
  std::optional<Header> next();

 private:
  std::string_view raw_;
  size_t pos_ = 0;
};

// The raw value of the last header named `name` (ASCII case ignored) in the
// header block at the start of `raw`: the bytes after the colon up to the end
// of the header, continuation lines and the final line break included.
// Lines that are neither a header nor a continuation are passed over.
std::optional<std::string_view> last_header(std::string_view raw, std::string_view name);

// `value` unfolded (RFC 5322 §2.2.3): its line breaks (CR and LF) taken out.
std::string unfolded(std::string_view value);

// `value` without the blanks (space, tab, CR, LF) at its start and end.
std::string_view trim_blanks(std::string_view value);

// Advances `i` in `v` over white space and comments (RFC 5322 §3.2.2), line
// breaks and quoted pairs within comments included; to the end of `v` at the
// most, also when a comment or a quoted pair is cut off there.
void skip_cfws(std::string_view v, size_t& i);

// `s` as a signed decimal number: an optional single "+" or "-", then one or
// more ASCII digits and nothing else, within the signed 64-bit range.
std::optional<int64_t> decimal(std::string_view s);

}  // namespace corvelline::parse
