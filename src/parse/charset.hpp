// Text written in the charsets mail arrives in, read as UTF-8.
//
// A charset label names an encoding as the WHATWG Encoding Standard's
// "get an encoding" reads it (ASCII white space around it and ASCII case
// ignored), and so names the superset the mail under that label is written
// in: "iso-8859-1", "us-ascii" and "ascii" are windows-1252, "shift_jis" is
// Windows-31J, "gb2312" and "gbk" are GB18030, "euc-kr" and
// "ks_c_5601-1987" the whole Korean table of windows-949, "big5" is
// Big5-HKSCS. Where mail differs from the web, mail wins: "utf-7" and
// "iso-2022-jp-2" name those encodings, and the ISO-2022 labels of Korean
// and Chinese and "hz-gb-2312" decode as themselves instead of as one U+FFFD.
//
// A label the table lacks names the encoding that ICU's alias table, else
// the C library's iconv, gives it ("cp936", "ibm850", "iso-2022-jp-1"):
// the table's own when ICU takes the label for one of the table's labels
// ("cp932" is Shift_JIS, "tis620" windows-874, "big5hkscs" Big5), else that
// converter. Only a name neither knows is no encoding.
//
// ICU does the decoding (ICU is the library the window's web engine
// decodes with), except ISO-8859-16, which it lacks, and the charsets only
// iconv knows, done by the C library's iconv; every converter is opened once
// per encoding and thread.
#pragma once

#include <string>
#include <string_view>

namespace corvelline::parse {

struct Encoding {
  std::string_view name;  // the standard's name ("windows-1252", "Shift_JIS"), or the converter's
  size_t index;           // its place among the encodings
};

// The encoding `label` names, or null when it names none. An encoding
// outlives every use: those a converter's name gave are kept for good (at
// most one per converter).
const Encoding* encoding(std::string_view label);

// `bytes` written in `e`, as UTF-8. A sequence of bytes the encoding does
// not map costs one U+FFFD (a broken sequence at the end too), and decoding
// goes on after it. Text in windows-1258, which writes most Vietnamese
// letters as a base letter and a combining tone mark, comes composed (NFC).
std::string decode(std::string_view bytes, const Encoding& e);

// `bytes` under the charset `label` as UTF-8: by the encoding the label
// names; with no label (empty) or one that names no encoding, as UTF-8 when
// they are valid UTF-8, else all of them as windows-1252.
std::string to_utf8(std::string_view bytes, std::string_view label = {});

// The encoding a byte order mark at the start of `bytes` names (EF BB BF
// UTF-8, FE FF UTF-16BE, FF FE UTF-16LE), with the mark taken off `bytes`;
// null, `bytes` unchanged, when there is none. As the Encoding Standard's
// decode does, the mark decides over any label.
const Encoding* byte_order_mark(std::string_view& bytes);

// Whether text in `e` is stored in the order it is shown rather than in the
// order it is read: ISO-8859-8, Hebrew in visual order (RFC 1555; its
// logical twin is ISO-8859-8-I).
bool visual(const Encoding& e);

// `text` held in the order it is stored when shown, as a browser shows a
// document in a visual encoding: each line that holds more than blanks
// between U+202D LEFT-TO-RIGHT OVERRIDE and U+202C POP DIRECTIONAL
// FORMATTING (line breaks, a CR before an LF too, stay outside).
std::string in_stored_order(std::string_view text);

// The text of a body part: `bytes` under the charset `label` as `to_utf8`
// reads them, but a byte order mark decides over the label and is dropped,
// and text in a visual encoding is held in stored order.
std::string part_text(std::string_view bytes, std::string_view label);

// Whether `e` reads every ASCII character and blank as itself.
bool ascii_compatible(const Encoding& e);

// The charset `label` as the one raw header bytes of a message are read in
// (`header_bytes`): its encoding when that is ASCII-compatible, as header
// structure needs, and is not UTF-8 (raw UTF-8 is read as such anyway);
// else null.
const Encoding* header_charset(std::string_view label);

// Whether raw header bytes need a charset to be read: they are not valid
// UTF-8, or hold an ESC, which no text holds but ISO-2022 charsets are
// written with.
bool needs_charset(std::string_view bytes);

// Whether raw header bytes are read in `declared` (a `header_charset`, or
// null): when it is given and they need a charset.
bool in_declared(std::string_view bytes, const Encoding* declared);

// Raw header bytes as UTF-8: in `declared` where `in_declared` says so,
// else as `to_utf8` reads them without a label.
std::string header_bytes(std::string_view bytes, const Encoding* declared);

}  // namespace corvelline::parse
