// GMime underneath the message records: one-time set-up, reading a message,
// and the content of one part as bytes or as text.
//
// Every function here accepts whatever bytes it is given and never throws;
// text comes out as valid UTF-8.
#pragma once

#include <gmime/gmime.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/glib.hpp"
#include "parse/charset.hpp"

namespace corvelline::parse {

// Sets GMime up once; any thread may call it, any number of times.
void use_gmime();

// The message GMime reads from `raw` (headers and every body part), or an
// empty holder when GMime finds no message there. Sets GMime up on first
// use, from any thread.
//
// The message reads `raw` where it stands, without a copy of the whole (a
// copy of the header block at most): `raw` must stay alive and unchanged as
// long as the message or any of its parts.
//
// GMime reads it under `message_options`: the header texts it decodes on
// its own (its subject, address lists, header values and parameters) are
// not what the records show, which parse/words.hpp decodes from the raw
// values (parse/fields.hpp, parse/address.hpp, parse/parts.hpp).
//
// GMime's message decodes every name of its address headers as it reads
// them, opening and closing a converter for each encoded word. The message's
// own address headers (From, Sender, Reply-To, To, Cc, Bcc and their
// Resent- forms) are handed to it under names it does not know instead:
// `hidden_address` in place of the first letter ("~rom", "~o"), as
// parse/address.hpp reads them.
//
// The control characters of the message's own header block are handed to
// GMime as blanks, but an ESC in its Subject and address headers, which raw
// ISO-2022 text is written with (parse/charset.hpp, `header_bytes`). The
// comments of the MIME headers (Content-Type, Content-Disposition,
// Content-Transfer-Encoding) of the message and of its parts are handed
// over as blanks too, byte for byte: GMime reads a comment after a token
// value as part of it ("charset=koi8-r (Cyrillic)", a boundary).
glib::Object<GMimeMessage> read_message(std::string_view raw);

inline constexpr char hidden_address = '~';

// The options GMime reads messages with: strict RFC 2047, under which it
// decodes an encoded word only where one stands as a whole token. GMime's
// loose reading looks for the end of a word from every "=?" it meets, to the
// end of the value, so that a value of thousands of unclosed words costs it
// quadratic time (seconds for 200 KB), and it decodes every header of every
// part while reading the message.
GMimeParserOptions* message_options();

// The value of the first header `name` of `o` as GMime gives it (unfolded,
// surrounding white space removed), or nothing when `o` has no such header.
std::optional<std::string> header(GMimeObject* o, const char* name);

// The raw value of the last header `name` (ASCII case ignored) of `o`, as
// it stands in the message: folded, encoded words as written. GMime reads
// the last of repeated Subject, Date, Content-Type and Content-Disposition
// headers too. Lent: it lives as long as `o` and its headers stay unchanged.
std::optional<std::string_view> last_raw_header(GMimeObject* o, const char* name);

// Whether the Content-Type of `o` is missing or syntactically invalid: its
// value does not begin with a type token, "/" and a subtype token (RFC 2045
// §5.1; comments and folding white space allowed between them). RFC 2045 §5.2
// reads such a part as text/plain.
bool default_type(GMimeObject* o);

// The `charset` parameter of the Content-Type of `o` (RFC 2231 decoded), also
// when the type itself is invalid; nothing when there is none.
std::optional<std::string> charset(GMimeObject* o);

// The charset the `charset` parameter of `part` names as one that raw
// header bytes are read in (parse/charset.hpp, `header_charset`); null when
// there is none, or for a null `part`.
const Encoding* declared_charset(GMimeObject* part);

// The decoded content of a leaf part (transfer encoding undone); for a
// message/rfc822 part, the embedded message as GMime writes it. Other
// objects have no content of their own and give "".
std::string content(GMimeObject* part);

// The length of what `content` gives, without keeping the bytes.
uint64_t content_size(GMimeObject* part);

// For a Base64 leaf part whose encoded text is, but for its line breaks,
// the standard Base64 (padded, on one line) of what `content` gives: the
// length of that Base64. Nothing for any other part (another encoding, or
// Base64 with other characters, misplaced or missing "=", or bits set that
// the "=" leave unused), whose Base64 only encoding what `content` gives
// tells.
std::optional<uint64_t> standard_base64_size(GMimeObject* part);

// Appends the encoded text of a Base64 leaf part to `out` without its line
// breaks (every CR and LF): for a part that `standard_base64_size` counts,
// the standard Base64 of its content, without decoding it to encode it again.
void append_base64_text(GMimeObject* part, std::string& out);

// The content of a text part as UTF-8 with LF line breaks, read in the
// charset its Content-Type names, or the one its byte order mark names
// (parse/charset.hpp, `part_text`); a text/plain part with format=flowed
// with its paragraphs joined (parse/flowed.hpp, with `delsp` where it says
// delsp=yes).
std::string text(GMimeObject* part);

// The content of an HTML part as UTF-8, line breaks as they come (HTML reads
// CR LF as LF itself), read as parse/html_charset.hpp reads it. `visual_order`
// (when given) tells whether it was read in a visual encoding, whose text
// is shown in the order it is stored (parse/charset.hpp, `visual`).
std::string html(GMimeObject* part, bool* visual_order = nullptr);

}  // namespace corvelline::parse
