#include "parse/charset.hpp"

#include <glib.h>
#include <iconv.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/glib.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

namespace corvelline::parse {

namespace {

enum class Kind {
  utf8,            // read here: valid sequences kept, U+FFFD for the rest
  icu,             // ICU's converter of that name
  iconv,           // the C library's converter of that name
  user_defined,    // x-user-defined: 0x80..0xFF are U+F780..U+F7FF
};

struct Entry {
  std::string_view name;
  Kind kind;
  const char* converter;
  std::string_view labels;  // separated by blanks
};

// The encodings and their labels, as in the Encoding Standard
// (encodings.json), then the ones mail reads in its own way.
constexpr Entry table[] = {
    {"UTF-8", Kind::utf8, nullptr, "unicode-1-1-utf-8 utf-8 utf8"},
    // Legacy single-byte encodings.
    {"IBM866", Kind::icu, "ibm-866", "866 cp866 csibm866 ibm866"},
    {"ISO-8859-2", Kind::icu, "ISO-8859-2",
     "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2"},
    {"ISO-8859-3", Kind::icu, "ISO-8859-3",
     "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 latin3"},
    {"ISO-8859-4", Kind::icu, "ISO-8859-4",
     "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4"},
    {"ISO-8859-5", Kind::icu, "ISO-8859-5",
     "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 iso_8859-5:1988"},
    {"ISO-8859-6", Kind::icu, "ISO-8859-6",
     "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 iso-8859-6-e iso-8859-6-i "
     "iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987"},
    {"ISO-8859-7", Kind::icu, "ISO-8859-7",
     "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 iso88597 iso_8859-7 "
     "iso_8859-7:1987 sun_eu_greek"},
    {"ISO-8859-8", Kind::icu, "ISO-8859-8",
     "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 iso88598 iso_8859-8 "
     "iso_8859-8:1988 visual"},
    {"ISO-8859-8-I", Kind::icu, "ISO-8859-8", "csiso88598i iso-8859-8-i logical"},
    {"ISO-8859-10", Kind::icu, "ISO-8859-10", "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6"},
    {"ISO-8859-13", Kind::icu, "ISO-8859-13", "iso-8859-13 iso8859-13 iso885913"},
    {"ISO-8859-14", Kind::icu, "ISO-8859-14", "iso-8859-14 iso8859-14 iso885914"},
    {"ISO-8859-15", Kind::icu, "ISO-8859-15", "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9"},
    {"ISO-8859-16", Kind::iconv, "ISO-8859-16", "iso-8859-16"},
    {"KOI8-R", Kind::icu, "KOI8-R", "cskoi8r koi koi8 koi8-r koi8_r"},
    {"KOI8-U", Kind::icu, "KOI8-U", "koi8-u"},
    {"macintosh", Kind::icu, "macintosh", "csmacintosh mac macintosh x-mac-roman"},
    {"windows-874", Kind::icu, "windows-874", "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874"},
    {"windows-1250", Kind::icu, "windows-1250", "cp1250 windows-1250 x-cp1250"},
    {"windows-1251", Kind::icu, "windows-1251", "cp1251 windows-1251 x-cp1251"},
    {"windows-1252", Kind::icu, "windows-1252",
     "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 iso88591 iso_8859-1 "
     "iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252"},
    {"windows-1253", Kind::icu, "windows-1253", "cp1253 windows-1253 x-cp1253"},
    {"windows-1254", Kind::icu, "windows-1254",
     "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 l5 latin5 "
     "windows-1254 x-cp1254"},
    {"windows-1255", Kind::icu, "windows-1255", "cp1255 windows-1255 x-cp1255"},
    {"windows-1256", Kind::icu, "windows-1256", "cp1256 windows-1256 x-cp1256"},
    {"windows-1257", Kind::icu, "windows-1257", "cp1257 windows-1257 x-cp1257"},
    {"windows-1258", Kind::icu, "windows-1258", "cp1258 windows-1258 x-cp1258"},
    {"x-mac-cyrillic", Kind::icu, "x-mac-cyrillic", "x-mac-cyrillic x-mac-ukrainian"},
    // Legacy multi-byte encodings: GBK is read by the GB18030 decoder, Big5
    // with the Hong Kong additions, Shift_JIS as Windows-31J, EUC-KR as the
    // Korean table of Windows.
    {"GBK", Kind::icu, "gb18030", "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk"},
    {"gb18030", Kind::icu, "gb18030", "gb18030"},
    {"Big5", Kind::icu, "Big5-HKSCS", "big5 big5-hkscs cn-big5 csbig5 x-x-big5"},
    {"EUC-JP", Kind::icu, "EUC-JP", "cseucpkdfmtjapanese euc-jp x-euc-jp"},
    {"ISO-2022-JP", Kind::icu, "ISO-2022-JP", "csiso2022jp iso-2022-jp"},
    {"Shift_JIS", Kind::icu, "windows-31j", "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis"},
    {"EUC-KR", Kind::icu, "windows-949",
     "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 ksc_5601 windows-949"},
    // Legacy miscellaneous encodings.
    {"UTF-16BE", Kind::icu, "UTF-16BE", "utf-16be"},
    {"UTF-16LE", Kind::icu, "UTF-16LE", "utf-16 utf-16le"},
    {"x-user-defined", Kind::user_defined, nullptr, "x-user-defined"},
    // The standard reads these labels as one U+FFFD, for the web's sake;
    // mail written in them reads here.
    {"ISO-2022-KR", Kind::icu, "ISO-2022-KR", "csiso2022kr iso-2022-kr"},
    {"ISO-2022-CN", Kind::icu, "ISO-2022-CN", "iso-2022-cn"},
    {"ISO-2022-CN-EXT", Kind::icu, "ISO-2022-CN-EXT", "iso-2022-cn-ext"},
    {"HZ-GB-2312", Kind::icu, "HZ", "hz-gb-2312"},
    // Charsets of mail (RFC 2152, RFC 1554) that the standard leaves out.
    {"UTF-7", Kind::icu, "UTF-7", "unicode-1-1-utf-7 utf-7"},
    {"ISO-2022-JP-2", Kind::icu, "ISO-2022-JP-2", "csiso2022jp2 iso-2022-jp-2"},
};
constexpr size_t count = sizeof table / sizeof table[0];

// Microsoft's code page numbers that ICU's alias table gives to IBM's tables
// of the same numbers, which mail under them is not written in: each reads
// as the table's label beside it.
constexpr std::pair<std::string_view, std::string_view> code_pages[] = {
    {"cp874", "windows-874"},
    {"cp949", "windows-949"},
    {"cp950", "big5"},
};

// An encoding a converter's own name gave: ICU's canonical name, or the
// label as iconv reads it.
struct Extra {
  std::string name;
  Kind kind;
  std::string converter;
};

struct Encodings {
  std::array<Encoding, count> all;
  std::unordered_map<std::string_view, const Encoding*> by_label;
  // ICU's canonical name of each label of the table that ICU knows, to the
  // first encoding of the table with such a label.
  std::unordered_map<std::string, const Encoding*> by_icu;

  // The encodings converters' names gave, in the order they were first
  // asked for; their Encoding's index is `count` and up.
  mutable std::mutex extras_lock;
  mutable std::deque<Extra> extras;
  mutable std::deque<Encoding> extra_encodings;
  mutable std::unordered_map<std::string, const Encoding*> extras_by_key;

  Encodings() {
    for (size_t i = 0; i < count; ++i) {
      all[i] = {table[i].name, i};
      std::string_view rest = table[i].labels;
      while (!rest.empty()) {
        const size_t blank = rest.find(' ');
        const std::string_view label = rest.substr(0, blank);
        by_label.emplace(label, &all[i]);
        UErrorCode error = U_ZERO_ERROR;
        const char* canonical = ucnv_getAlias(std::string(label).c_str(), 0, &error);
        if (U_SUCCESS(error) && canonical) by_icu.emplace(canonical, &all[i]);
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
      }
    }
  }

  // The encoding of `converter` under `kind`, made on first use.
  const Encoding* extra(Kind kind, const std::string& converter, std::string_view name) const {
    const std::string key = (kind == Kind::icu ? "icu:" : "iconv:") + converter;
    std::lock_guard hold(extras_lock);
    if (auto found = extras_by_key.find(key); found != extras_by_key.end()) return found->second;
    extras.push_back({std::string(name), kind, converter});
    extra_encodings.push_back({extras.back().name, count + extras.size() - 1});
    return extras_by_key.emplace(key, &extra_encodings.back()).first->second;
  }

  // Which converter reads encoding `index`, and how.
  std::pair<Kind, const char*> converter(size_t index) const {
    if (index < count) return {table[index].kind, table[index].converter};
    std::lock_guard hold(extras_lock);
    const Extra& e = extras[index - count];
    return {e.kind, e.converter.c_str()};
  }
};

const Encodings& encodings() {
  static const Encodings e;
  return e;
}

const Encoding& windows_1252() {
  static const Encoding& e = *encoding("windows-1252");
  return e;
}

// The characters a converter's name is written with; anything else (the
// options ICU reads after a comma, the suffixes iconv reads after "//") is
// no name.
bool name_char(char c) {
  return g_ascii_isalnum(c) || c == '-' || c == '_' || c == '.' || c == ':' || c == '+';
}

// The encoding ICU's alias table, else iconv, gives `label` (lower case,
// trimmed), or null.
const Encoding* by_converter(const std::string& label) {
  if (!std::all_of(label.begin(), label.end(), name_char)) return nullptr;
  const Encodings& all = encodings();
  UErrorCode error = U_ZERO_ERROR;
  if (const char* canonical = ucnv_getAlias(label.c_str(), 0, &error); U_SUCCESS(error) && canonical) {
    if (auto found = all.by_icu.find(canonical); found != all.by_icu.end()) return found->second;
    UErrorCode standard_error = U_ZERO_ERROR;
    const char* name = ucnv_getStandardName(label.c_str(), "MIME", &standard_error);
    if (U_FAILURE(standard_error) || !name) name = canonical;
    return all.extra(Kind::icu, canonical, name);
  }
  std::string upper = label;
  for (char& c : upper) c = g_ascii_toupper(c);
  iconv_t cd = iconv_open("UTF-8", upper.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  iconv_close(cd);
  return all.extra(Kind::iconv, upper, upper);
}

bool ascii_white(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// A sequence ICU's converter does not map, or breaks off, is one U+FFFD;
// ICU's own substitute is U+001A for some single-byte tables.
void replacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t, UConverterCallbackReason reason,
                 UErrorCode* error) {
  if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
  static const UChar fffd = 0xFFFD;
  *error = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &fffd, 1, 0, error);
}

// This thread's converters, each opened on first use and kept until the
// thread ends.
class Converters {
 public:
  Converters() = default;
  ~Converters() {
    for (UConverter* c : icu_)
      if (c) ucnv_close(c);
    for (iconv_t c : iconv_)
      if (c != none) iconv_close(c);
    if (utf8_) ucnv_close(utf8_);
  }
  Converters(const Converters&) = delete;
  Converters& operator=(const Converters&) = delete;

  // Null when ICU has no such converter.
  UConverter* icu(size_t i, const char* name) {
    if (icu_.size() <= i) icu_.resize(i + 1, nullptr);
    if (!icu_[i]) {
      UErrorCode error = U_ZERO_ERROR;
      UConverter* c = ucnv_open(name, &error);
      if (U_FAILURE(error)) return nullptr;
      ucnv_setToUCallBack(c, replacement, nullptr, nullptr, nullptr, &error);
      icu_[i] = c;
    }
    return icu_[i];
  }

  UConverter* utf8() {
    if (!utf8_) {
      UErrorCode error = U_ZERO_ERROR;
      utf8_ = ucnv_open("UTF-8", &error);
      if (U_FAILURE(error)) utf8_ = nullptr;
    }
    return utf8_;
  }

  // `none` when the C library has no such converter.
  iconv_t c(size_t i, const char* name) {
    if (iconv_.size() <= i) iconv_.resize(i + 1, none);
    if (iconv_[i] == none) iconv_[i] = iconv_open("UTF-8", name);
    return iconv_[i];
  }

  static inline const iconv_t none = reinterpret_cast<iconv_t>(-1);

 private:
  std::vector<UConverter*> icu_;
  std::vector<iconv_t> iconv_;
  UConverter* utf8_ = nullptr;
};

Converters& converters() {
  thread_local Converters c;
  return c;
}

std::string with_icu(std::string_view bytes, size_t i, const char* name) {
  Converters& all = converters();
  UConverter* from = all.icu(i, name);
  UConverter* to = all.utf8();
  if (!from || !to) return valid_utf8(bytes);
  ucnv_resetToUnicode(from);
  ucnv_resetFromUnicode(to);
  std::string out(bytes.size() * 3 + 16, '\0');
  UChar pivot[256];
  UChar* pivot_source = pivot;
  UChar* pivot_target = pivot;
  const char* source = bytes.data();
  char* target = out.data();
  bool reset = true;
  for (;;) {
    UErrorCode error = U_ZERO_ERROR;
    ucnv_convertEx(to, from, &target, out.data() + out.size(), &source, bytes.data() + bytes.size(), pivot,
                   &pivot_source, &pivot_target, pivot + 256, reset, true, &error);
    reset = false;
    if (error != U_BUFFER_OVERFLOW_ERROR) break;
    const size_t done = static_cast<size_t>(target - out.data());
    out.resize(out.size() * 2);
    target = out.data() + done;
  }
  out.resize(static_cast<size_t>(target - out.data()));
  return out;
}

std::string with_iconv(std::string_view bytes, size_t i, const char* name) {
  iconv_t cd = converters().c(i, name);
  if (cd == Converters::none) return valid_utf8(bytes);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out;
  out.reserve(bytes.size() * 3 + 16);
  char buf[1024];
  char* in = const_cast<char*>(bytes.data());
  size_t left = bytes.size();
  while (left > 0) {
    char* o = buf;
    size_t room = sizeof buf;
    const size_t r = iconv(cd, &in, &left, &o, &room);
    out.append(buf, sizeof buf - room);
    if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
    out += "\xEF\xBF\xBD";  // a byte it does not map, or a sequence broken off at the end
    if (errno == EINVAL) break;
    ++in;
    --left;
  }
  // A converter that composes (Vietnamese) holds back its last letter.
  char* o = buf;
  size_t room = sizeof buf;
  iconv(cd, nullptr, nullptr, &o, &room);
  out.append(buf, sizeof buf - room);
  return out;
}

std::string user_defined(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80)
      out += c;
    else
      text::append_utf8(out, 0xF780 + b - 0x80);
  }
  return out;
}

bool is_utf8(std::string_view s) { return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr); }

const Encoding* vietnamese() {
  static const Encoding* e = encoding("windows-1258");
  return e;
}

// Valid UTF-8 text composed (NFC).
std::string composed(const std::string& text) {
  glib::CharsPtr nfc(g_utf8_normalize(text.data(), static_cast<gssize>(text.size()), G_NORMALIZE_NFC));
  return nfc ? std::string(nfc.get()) : text;
}

}  // namespace

const Encoding* encoding(std::string_view label) {
  while (!label.empty() && ascii_white(label.front())) label.remove_prefix(1);
  while (!label.empty() && ascii_white(label.back())) label.remove_suffix(1);
  char lower[64];
  if (label.empty() || label.size() > sizeof lower) return nullptr;
  for (size_t i = 0; i < label.size(); ++i) lower[i] = g_ascii_tolower(label[i]);
  const std::string_view name(lower, label.size());
  const auto& by_label = encodings().by_label;
  if (auto found = by_label.find(name); found != by_label.end()) return found->second;
  for (const auto& [number, same] : code_pages)
    if (name == number) return by_label.at(same);
  return by_converter(std::string(name));
}

std::string decode(std::string_view bytes, const Encoding& e) {
  const auto [kind, converter] = encodings().converter(e.index);
  switch (kind) {
    case Kind::utf8:
      return is_utf8(bytes) ? std::string(bytes) : valid_utf8(bytes);
    case Kind::icu:
      if (&e == vietnamese()) return composed(with_icu(bytes, e.index, converter));
      return with_icu(bytes, e.index, converter);
    case Kind::iconv:
      return with_iconv(bytes, e.index, converter);
    case Kind::user_defined:
      return user_defined(bytes);
  }
  return valid_utf8(bytes);
}

std::string to_utf8(std::string_view bytes, std::string_view label) {
  if (const Encoding* e = label.empty() ? nullptr : encoding(label)) return decode(bytes, *e);
  if (is_utf8(bytes)) return std::string(bytes);
  return decode(bytes, windows_1252());
}

const Encoding* byte_order_mark(std::string_view& bytes) {
  constexpr std::pair<std::string_view, std::string_view> marks[] = {
      {"\xEF\xBB\xBF", "utf-8"}, {"\xFE\xFF", "utf-16be"}, {"\xFF\xFE", "utf-16le"}};
  for (const auto& [mark, label] : marks) {
    if (!bytes.starts_with(mark)) continue;
    bytes.remove_prefix(mark.size());
    return encoding(label);
  }
  return nullptr;
}

bool visual(const Encoding& e) {
  static const Encoding* hebrew = encoding("iso-8859-8");
  return &e == hebrew;
}

std::string in_stored_order(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    const size_t cr = !line.empty() && line.back() == '\r' ? 1 : 0;
    line.remove_suffix(cr);
    if (line.find_first_not_of(" \t") != std::string_view::npos) {
      out += "\u202D";
      out += line;
      out += "\u202C";
    } else {
      out += line;
    }
    out += text.substr(line.size(), cr + (end < text.size() ? 1 : 0));
    text.remove_prefix(std::min(text.size(), end + 1));
  }
  return out;
}

std::string part_text(std::string_view bytes, std::string_view label) {
  const Encoding* e = byte_order_mark(bytes);
  if (!e && !label.empty()) e = encoding(label);
  if (!e) return to_utf8(bytes);
  return visual(*e) ? in_stored_order(decode(bytes, *e)) : decode(bytes, *e);
}

bool ascii_compatible(const Encoding& e) {
  // Each printable character and blank of ASCII must read back as itself.
  static const std::string ascii = [] {
    std::string s = "\t\r\n";
    for (char c = ' '; c < 0x7F; ++c) s += c;
    return s;
  }();
  return decode(ascii, e) == ascii;
}

const Encoding* header_charset(std::string_view label) {
  const Encoding* e = encoding(label);
  return e && e->name != "UTF-8" && ascii_compatible(*e) ? e : nullptr;
}

bool needs_charset(std::string_view bytes) {
  return bytes.find('\x1B') != std::string_view::npos || !is_utf8(bytes);
}

bool in_declared(std::string_view bytes, const Encoding* declared) { return declared && needs_charset(bytes); }

std::string header_bytes(std::string_view bytes, const Encoding* declared) {
  return in_declared(bytes, declared) ? decode(bytes, *declared) : to_utf8(bytes);
}

}  // namespace corvelline::parse
