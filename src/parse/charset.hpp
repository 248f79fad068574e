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
// ICU does the decoding (ICU is the library the window's web engine
// decodes with), except ISO-8859-16, which it lacks, done by the C library's
// iconv; every converter is opened once per encoding and thread.
#pragma once

#include <string>
#include <string_view>

namespace corvelline::parse {

struct Encoding {
  std::string_view name;  // the standard's name ("windows-1252", "Shift_JIS")
  size_t index;           // its place in the table
};

// The encoding `label` names, or null when it names none.
const Encoding* encoding(std::string_view label);

// `bytes` written in `e`, as UTF-8. A sequence of bytes the encoding does
// not map costs one U+FFFD (a broken sequence at the end too), and decoding
// goes on after it.
std::string decode(std::string_view bytes, const Encoding& e);

// `bytes` under the charset `label` as UTF-8: by the encoding the label
// names; with no label (empty) or one that names no encoding, as UTF-8 when
// they are valid UTF-8, else all of them as windows-1252.
std::string to_utf8(std::string_view bytes, std::string_view label = {});

}  // namespace corvelline::parse
