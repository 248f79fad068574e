#include "base/json.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>

namespace corvelline {

namespace {

// The text `Json::dump` writes for `j`, compact, invalid UTF-8 replaced.
std::string nlohmann_text(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The length of the UTF-8 sequence (RFC 3629 section 4) at the start of the
// `n` bytes at `p`, or 0 when none begins there.
size_t utf8_sequence(const unsigned char* p, size_t n) {
  auto tail = [&](size_t k, unsigned lo = 0x80, unsigned hi = 0xbf) { return k < n && p[k] >= lo && p[k] <= hi; };
  const unsigned b = n ? p[0] : 0;
  if (b >= 0xc2 && b <= 0xdf) return tail(1) ? 2 : 0;
  if (b == 0xe0) return tail(1, 0xa0) && tail(2) ? 3 : 0;
  if ((b >= 0xe1 && b <= 0xec) || b == 0xee || b == 0xef) return tail(1) && tail(2) ? 3 : 0;
  if (b == 0xed) return tail(1, 0x80, 0x9f) && tail(2) ? 3 : 0;
  if (b == 0xf0) return tail(1, 0x90) && tail(2) && tail(3) ? 4 : 0;
  if (b >= 0xf1 && b <= 0xf3) return tail(1) && tail(2) && tail(3) ? 4 : 0;
  if (b == 0xf4) return tail(1, 0x80, 0x8f) && tail(2) && tail(3) ? 4 : 0;
  return 0;
}

// How many of the `n` bytes at `p`, from the start, are written into a
// string's text as they stand and begin no longer sequence: ASCII but the
// quote, the backslash and the control characters. Sixteen at a time (GCC's
// vector types), as long text (a picture's data URL) is nearly all such.
size_t plain_run(const unsigned char* p, size_t n) {
  using Bytes = unsigned char __attribute__((vector_size(16)));
  size_t i = 0;
  for (; n - i >= 16; i += 16) {
    Bytes v;
    std::memcpy(&v, p + i, sizeof v);
    const Bytes stop = (Bytes)(v < 0x20) | (Bytes)(v >= 0x80) | (Bytes)(v == '"') | (Bytes)(v == '\\');
    uint64_t halves[2];
    std::memcpy(halves, &stop, sizeof halves);
    if (halves[0] | halves[1]) break;
  }
  while (i < n && p[i] >= 0x20 && p[i] < 0x80 && p[i] != '"' && p[i] != '\\') ++i;
  return i;
}

// Appends `s` as a JSON string, as `Json::dump` writes it: the quote, the
// backslash and the control characters escaped (\b \f \n \r \t, the others
// as \u00xx), everything else as it stands. A string that is not valid
// UTF-8 is written by `Json::dump` itself, so that its invalid bytes are
// replaced exactly as there.
void put_string(std::string& out, std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t start = out.size();
  out += '"';
  for (size_t i = 0; i < s.size();) {
    const size_t run = plain_run(p + i, s.size() - i);
    out.append(s, i, run);
    i += run;
    if (i == s.size()) break;
    const unsigned char c = p[i];
    if (c >= 0x80) {
      const size_t n = utf8_sequence(p + i, s.size() - i);
      if (n == 0) {
        out.resize(start);
        out += nlohmann_text(Json(std::string(s)));
        return;
      }
      out.append(s, i, n);
      i += n;
      continue;
    }
    static constexpr char hex[] = "0123456789abcdef";
    out += '\\';
    switch (c) {
      case '"':
      case '\\':
        out += static_cast<char>(c);
        break;
      case '\b':
        out += 'b';
        break;
      case '\f':
        out += 'f';
        break;
      case '\n':
        out += 'n';
        break;
      case '\r':
        out += 'r';
        break;
      case '\t':
        out += 't';
        break;
      default:
        out += "u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    ++i;
  }
  out += '"';
}

void put(std::string& out, const Json& j) {
  switch (j.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, value] : j.get_ref<const Json::object_t&>()) {
        if (!first) out += ',';
        first = false;
        put_string(out, key);
        out += ':';
        put(out, value);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& value : j.get_ref<const Json::array_t&>()) {
        if (!first) out += ',';
        first = false;
        put(out, value);
      }
      out += ']';
      return;
    }
    case Json::value_t::string:
      put_string(out, j.get_ref<const std::string&>());
      return;
    case Json::value_t::boolean:
      out += j.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::null:
      out += "null";
      return;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: {
      char digits[24];
      const auto end = j.is_number_unsigned() ? std::to_chars(digits, digits + sizeof digits, j.get<uint64_t>()).ptr
                                              : std::to_chars(digits, digits + sizeof digits, j.get<int64_t>()).ptr;
      out.append(digits, end);
      return;
    }
    default:  // floating point, binary
      out += nlohmann_text(j);
  }
}

// The bytes of the strings and keys in `j`, and a few for the rest of each
// value: what its text takes but for escapes.
size_t text_size(const Json& j) {
  switch (j.type()) {
    case Json::value_t::object: {
      size_t n = 2;
      for (const auto& [key, value] : j.get_ref<const Json::object_t&>()) n += key.size() + 4 + text_size(value);
      return n;
    }
    case Json::value_t::array: {
      size_t n = 2;
      for (const Json& value : j.get_ref<const Json::array_t&>()) n += 1 + text_size(value);
      return n;
    }
    case Json::value_t::string:
      return j.get_ref<const std::string&>().size() + 2;
    default:
      return 20;
  }
}

}  // namespace

// Written here rather than by `Json::dump`, which copies every byte of a
// string through a small buffer one at a time: an opened message carries
// its pictures' data URLs, megabytes of text without a byte to escape.
std::string dump(const Json& j) {
  std::string out;
  out.reserve(text_size(j));
  put(out, j);
  return out;
}

std::string dump_pretty(const Json& j) {
  return j.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    size_t len = 0;
    unsigned lo = 0x80, hi = 0xBF;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    size_t good = 0;
    if (len) {
      good = 1;
      for (size_t k = 1; k < len && i + k < n; ++k) {
        unsigned b = p[i + k];
        unsigned l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) break;
        ++good;
      }
    }
    if (len && good == len) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      i += good ? good : 1;
    }
  }
  return out;
}

namespace {

// A recursive reader over `text`; `depth` bounds the nesting so that no
// input can exhaust the stack.
class Reader {
 public:
  explicit Reader(std::string_view text) : t_(text) {}

  std::optional<Json> document() {
    if (t_.substr(0, 3) == "\xEF\xBB\xBF") i_ = 3;  // a byte order mark, skipped as Json::parse does
    Json out;
    if (!value(out, 0)) return std::nullopt;
    blanks();
    if (i_ != t_.size()) return std::nullopt;
    return out;
  }

 private:
  static constexpr int max_depth = 512;

  void blanks() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
  }

  bool literal(std::string_view word) {
    if (t_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  bool value(Json& out, int depth) {
    blanks();
    if (i_ >= t_.size() || depth > max_depth) return false;
    switch (t_[i_]) {
      case '{':
        return object(out, depth);
      case '[':
        return array(out, depth);
      case '"': {
        std::string s;
        if (!string(s)) return false;
        out = Json(std::move(s));
        return true;
      }
      case 't':
        out = true;
        return literal("true");
      case 'f':
        out = false;
        return literal("false");
      case 'n':
        out = nullptr;
        return literal("null");
      default:
        return number(out);
    }
  }

  bool object(Json& out, int depth) {
    ++i_;
    out = Json::object();
    blanks();
    if (i_ < t_.size() && t_[i_] == '}') {
      ++i_;
      return true;
    }
    for (;;) {
      blanks();
      std::string key;
      if (i_ >= t_.size() || t_[i_] != '"' || !string(key)) return false;
      blanks();
      if (i_ >= t_.size() || t_[i_] != ':') return false;
      ++i_;
      Json v;
      if (!value(v, depth + 1)) return false;
      out[key] = std::move(v);  // a repeated key keeps its place and takes the last value
      blanks();
      if (i_ >= t_.size()) return false;
      if (t_[i_++] == '}') return true;
      if (t_[i_ - 1] != ',') return false;
    }
  }

  bool array(Json& out, int depth) {
    ++i_;
    out = Json::array();
    blanks();
    if (i_ < t_.size() && t_[i_] == ']') {
      ++i_;
      return true;
    }
    for (;;) {
      Json v;
      if (!value(v, depth + 1)) return false;
      out.push_back(std::move(v));
      blanks();
      if (i_ >= t_.size()) return false;
      if (t_[i_++] == ']') return true;
      if (t_[i_ - 1] != ',') return false;
    }
  }

  // No number needs more characters than this to be written (a double has
  // 17 significant digits, the widest integer 20); a longer token is
  // refused as it is read, before anything is made of it.
  static constexpr size_t longest_number = 64;

  // RFC 8259 section 6; the text is handed to Json::parse for the value, so
  // that integers, unsigned numbers and floating point come out as there.
  bool number(Json& out) {
    const size_t start = i_;
    const size_t end = std::min(t_.size(), start + longest_number + 1);
    auto digits = [&] {
      size_t from = i_;
      while (i_ < end && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
      return i_ - from;
    };
    if (i_ < t_.size() && t_[i_] == '-') ++i_;
    if (i_ < t_.size() && t_[i_] == '0') {
      ++i_;
    } else if (digits() == 0) {
      return false;
    }
    if (i_ < t_.size() && t_[i_] == '.') {
      ++i_;
      if (digits() == 0) return false;
    }
    if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
      ++i_;
      if (i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-')) ++i_;
      if (digits() == 0) return false;
    }
    if (i_ - start > longest_number) return false;
    Json n = Json::parse(t_.substr(start, i_ - start), nullptr, false);
    if (n.is_discarded()) return false;
    out = std::move(n);
    return true;
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool hex4(uint32_t& v) {
    if (t_.size() - i_ < 4) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      int h = hex(t_[i_++]);
      if (h < 0) return false;
      v = v << 4 | static_cast<uint32_t>(h);
    }
    return true;
  }

  static void put_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xc0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xe0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3f));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    }
  }

  // A string at `i_` (on its opening quote) into `out`, which is sized
  // once: the decoded text is never longer than the quoted one.
  bool string(std::string& out) {
    size_t end = ++i_;
    while (end < t_.size() && t_[end] != '"') end += t_[end] == '\\' ? 2 : 1;
    if (end >= t_.size()) return false;
    out.reserve(end - i_);
    while (i_ < t_.size()) {
      size_t run = i_;
      while (run < t_.size()) {
        auto c = static_cast<unsigned char>(t_[run]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++run;
      }
      out.append(t_, i_, run - i_);
      i_ = run;
      if (i_ >= t_.size()) return false;
      auto c = static_cast<unsigned char>(t_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        size_t n = utf8_sequence(reinterpret_cast<const unsigned char*>(t_.data()) + i_, t_.size() - i_);
        if (n == 0) return false;
        out.append(t_, i_, n);
        i_ += n;
        continue;
      }
      // An escape.
      if (++i_ >= t_.size()) return false;
      char e = t_[i_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          uint32_t u = 0;
          if (!hex4(u)) return false;
          if (u >= 0xdc00 && u <= 0xdfff) return false;
          if (u >= 0xd800 && u <= 0xdbff) {
            uint32_t low = 0;
            if (t_.substr(i_, 2) != "\\u") return false;
            i_ += 2;
            if (!hex4(low) || low < 0xdc00 || low > 0xdfff) return false;
            u = 0x10000 + ((u - 0xd800) << 10) + (low - 0xdc00);
          }
          put_utf8(out, u);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  std::string_view t_;
  size_t i_ = 0;
};

}  // namespace

std::optional<Json> read_json(std::string_view text) { return Reader(text).document(); }

}  // namespace corvelline
