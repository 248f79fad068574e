// Content-Transfer-Encoding of outgoing leaf parts (RFC 2045 section 6):
// 7bit, quoted-printable or base64, chosen from the content; 8bit only for
// an attached message, which may not be encoded; never binary.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvelline::smtp {

enum class Cte { seven_bit, eight_bit, quoted_printable, base64 };

// "7bit", "8bit", "quoted-printable" or "base64".
std::string_view cte_name(Cte cte);

struct Body {
  Cte cte = Cte::seven_bit;
  // CR LF line breaks, no CR LF after the last line; a Base64 body is one
  // line here and is broken into lines of 76 as it is written.
  std::string encoded;
};

// A text or HTML part: 7bit for short-lined ASCII without NUL or lone CR;
// otherwise quoted-printable, or base64 when more than a third of the bytes
// are neither printable ASCII nor tab. Line feeds without a CR before them
// become CR LF before encoding.
Body text_body(std::string_view text);

// An attachment: 7bit for short-lined ASCII without NUL whose CRs and LFs
// all stand in CR LF pairs; base64 for anything with bytes outside ASCII;
// other ASCII by the one-third rule of `text_body`. The bytes are not
// changed: a quoted-printable body breaks lines only at CR LF pairs.
Body file_body(std::string_view bytes);

// `file_body` of the bytes that standard Base64 `text` stands for, with the
// errors of `base64_decode`. A Base64 body is `text` itself (a checked text
// is the one encoding of its bytes), so the bytes are never held whole then.
Body file_body_base64(std::string&& text);

// How `bytes` go as they are: 7bit when they are ASCII, else 8bit (when
// `eight_bit` lets it), if their lines allow it (RFC 2045 sections 2.7 and
// 2.8): no NUL, every CR and LF in a CR LF pair, no line over 998 bytes.
// Nothing otherwise. For parts that may carry no other encoding, such as an
// attached message (RFC 2046 section 5.2.1).
std::optional<Cte> unencoded(std::string_view bytes, bool eight_bit);

// Quoted-printable (RFC 2045 section 6.7) in lines of at most 76
// characters; CR LF pairs are hard line breaks, every other CR and LF is
// escaped.
std::string quoted_printable(std::string_view bytes);

}  // namespace corvelline::smtp
