#include "parse/charset.hpp"

#include <glib.h>
#include <iconv.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <array>
#include <cerrno>
#include <unordered_map>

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

struct Encodings {
  std::array<Encoding, count> all;
  std::unordered_map<std::string_view, const Encoding*> by_label;

  Encodings() {
    for (size_t i = 0; i < count; ++i) {
      all[i] = {table[i].name, i};
      std::string_view rest = table[i].labels;
      while (!rest.empty()) {
        const size_t blank = rest.find(' ');
        by_label.emplace(rest.substr(0, blank), &all[i]);
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
      }
    }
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
  Converters() {
    icu_.fill(nullptr);
    iconv_.fill(reinterpret_cast<iconv_t>(-1));
  }
  ~Converters() {
    for (UConverter* c : icu_)
      if (c) ucnv_close(c);
    for (iconv_t c : iconv_)
      if (c != reinterpret_cast<iconv_t>(-1)) iconv_close(c);
    if (utf8_) ucnv_close(utf8_);
  }
  Converters(const Converters&) = delete;
  Converters& operator=(const Converters&) = delete;

  // Null when ICU has no such converter.
  UConverter* icu(size_t i) {
    if (!icu_[i]) {
      UErrorCode error = U_ZERO_ERROR;
      UConverter* c = ucnv_open(table[i].converter, &error);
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

  // (iconv_t)-1 when the C library has no such converter.
  iconv_t c(size_t i) {
    if (iconv_[i] == reinterpret_cast<iconv_t>(-1)) iconv_[i] = iconv_open("UTF-8", table[i].converter);
    return iconv_[i];
  }

 private:
  std::array<UConverter*, count> icu_;
  std::array<iconv_t, count> iconv_;
  UConverter* utf8_ = nullptr;
};

Converters& converters() {
  thread_local Converters c;
  return c;
}

std::string with_icu(std::string_view bytes, size_t i) {
  Converters& all = converters();
  UConverter* from = all.icu(i);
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

std::string with_iconv(std::string_view bytes, size_t i) {
  iconv_t cd = converters().c(i);
  if (cd == reinterpret_cast<iconv_t>(-1)) return valid_utf8(bytes);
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

}  // namespace

const Encoding* encoding(std::string_view label) {
  while (!label.empty() && ascii_white(label.front())) label.remove_prefix(1);
  while (!label.empty() && ascii_white(label.back())) label.remove_suffix(1);
  char lower[32];
  if (label.empty() || label.size() > sizeof lower) return nullptr;
  for (size_t i = 0; i < label.size(); ++i) lower[i] = g_ascii_tolower(label[i]);
  const auto& by_label = encodings().by_label;
  auto found = by_label.find(std::string_view(lower, label.size()));
  return found == by_label.end() ? nullptr : found->second;
}

std::string decode(std::string_view bytes, const Encoding& e) {
  switch (table[e.index].kind) {
    case Kind::utf8:
      return is_utf8(bytes) ? std::string(bytes) : valid_utf8(bytes);
    case Kind::icu:
      return with_icu(bytes, e.index);
    case Kind::iconv:
      return with_iconv(bytes, e.index);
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

}  // namespace corvelline::parse
