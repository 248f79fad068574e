#include "parse/domain.hpp"

#include <glib.h>
#include <unicode/uidna.h>
#include <unicode/uspoof.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/text.hpp"

namespace corvelline::parse {

namespace {

// The longest label whose Punycode is written out; past it, a label is no
// domain label anyway (63 bytes in ASCII form), and the encoding's time grows
// with the square of the length.
constexpr size_t longest_label = 63;

// ICU's spoof checker, set up once: its checks are safe to run from several
// threads at once.
class Checker {
 public:
  Checker() {
    UErrorCode error = U_ZERO_ERROR;
    spoof_ = uspoof_open(&error);
    uspoof_setRestrictionLevel(spoof_, USPOOF_HIGHLY_RESTRICTIVE);
    uspoof_setChecks(spoof_, USPOOF_RESTRICTION_LEVEL | USPOOF_INVISIBLE | USPOOF_MIXED_NUMBERS | USPOOF_HIDDEN_OVERLAY,
                     &error);
    idna_ = uidna_openUTS46(UIDNA_USE_STD3_RULES | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_CHECK_CONTEXTO |
                                UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                            &error);
    if (U_FAILURE(error)) {
      close();
      spoof_ = nullptr;
      idna_ = nullptr;
    }
  }
  ~Checker() { close(); }
  Checker(const Checker&) = delete;
  Checker& operator=(const Checker&) = delete;

  // The ASCII form of `label`, or nothing when it is no valid label.
  std::optional<std::string> ascii(std::string_view label) const {
    if (!idna_) return std::nullopt;
    std::string out(label.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode error = U_ZERO_ERROR;
    const int32_t n = uidna_labelToASCII_UTF8(idna_, label.data(), static_cast<int32_t>(label.size()), out.data(),
                                              static_cast<int32_t>(out.size()), &info, &error);
    if (U_FAILURE(error) || info.errors != 0 || n <= 0) return std::nullopt;
    out.resize(static_cast<size_t>(n));
    return out;
  }

  // Whether `label` mixes scripts, holds invisible characters or digits of
  // several systems, or is confusable with plain ASCII.
  bool deceptive(std::string_view label) const {
    if (!spoof_) return true;
    const auto length = static_cast<int32_t>(label.size());
    UErrorCode error = U_ZERO_ERROR;
    if (uspoof_check2UTF8(spoof_, label.data(), length, nullptr, &error) != 0 || U_FAILURE(error)) return true;
    std::string skeleton(label.size() * 4 + 16, '\0');
    int32_t n = uspoof_getSkeletonUTF8(spoof_, 0, label.data(), length, skeleton.data(),
                                       static_cast<int32_t>(skeleton.size()), &error);
    if (error == U_BUFFER_OVERFLOW_ERROR) {
      skeleton.resize(static_cast<size_t>(n));
      error = U_ZERO_ERROR;
      n = uspoof_getSkeletonUTF8(spoof_, 0, label.data(), length, skeleton.data(),
                                 static_cast<int32_t>(skeleton.size()), &error);
    }
    if (U_FAILURE(error)) return true;
    skeleton.resize(static_cast<size_t>(n));
    return text::is_ascii(skeleton);
  }

 private:
  void close() {
    if (spoof_) uspoof_close(spoof_);
    if (idna_) uidna_close(idna_);
  }
  USpoofChecker* spoof_ = nullptr;
  UIDNA* idna_ = nullptr;
};

const Checker& checker() {
  static const Checker c;
  return c;
}

// The length of the IDNA label separator at `i` of `domain` ("." or one of
// U+3002, U+FF0E, U+FF61), or 0.
size_t separator(std::string_view domain, size_t i) {
  if (domain[i] == '.') return 1;
  for (std::string_view dot : {"\u3002", "\uFF0E", "\uFF61"})
    if (domain.compare(i, dot.size(), dot) == 0) return dot.size();
  return 0;
}

// One label as shown.
std::string shown_label(std::string_view label) {
  if (text::is_ascii(label)) return std::string(label);
  const Checker& c = checker();
  if (auto ascii = c.ascii(label)) return c.deceptive(label) ? *ascii : std::string(label);
  return "xn--" + punycode(label);
}

}  // namespace

std::string shown_address(std::string_view address) {
  const size_t at = address.rfind('@');
  if (at == std::string_view::npos || text::is_ascii(address.substr(at))) return std::string(address);
  const std::string_view domain = address.substr(at + 1);
  std::string out(address.substr(0, at + 1));
  size_t from = 0;
  for (size_t i = 0; i <= domain.size();) {
    const size_t dot = i < domain.size() ? separator(domain, i) : 1;
    if (!dot) {
      ++i;
      continue;
    }
    out += shown_label(domain.substr(from, i - from));
    if (i < domain.size()) out += '.';
    i += dot;
    from = i;
  }
  return out;
}

namespace {

// Where a domain written after an "@" ends, in an address list that may
// hold display names and angle brackets.
bool ends_domain(char c) {
  return c == ',' || c == ';' || c == '>' || c == '<' || c == '"' || c == '(' || c == ')' || c == ' ' || c == '\t';
}

}  // namespace

std::string shown_mailto(std::string_view href) {
  // Link addresses are read without the blanks around them and with the
  // scheme in any case, as the page reads them.
  size_t first = 0, last = href.size();
  while (first < last && static_cast<unsigned char>(href[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(href[last - 1]) <= ' ') --last;
  const std::string_view link = href.substr(first, last - first);
  constexpr std::string_view scheme = "mailto:";
  if (link.size() < scheme.size() || !text::iequals_ascii(link.substr(0, scheme.size()), scheme))
    return std::string(href);
  const size_t query = link.find('?', scheme.size());
  const std::string_view to = link.substr(scheme.size(), query == std::string_view::npos ? link.npos : query - scheme.size());
  const std::string decoded = text::percent_decoded(to);
  if (text::is_ascii(decoded) || !g_utf8_validate(decoded.data(), static_cast<gssize>(decoded.size()), nullptr))
    return std::string(href);
  std::string shown;
  for (size_t i = 0; i < decoded.size();) {
    if (decoded[i] != '@') {
      shown += decoded[i++];
      continue;
    }
    size_t end = i + 1;
    while (end < decoded.size() && !ends_domain(decoded[end])) ++end;
    shown += shown_address(std::string_view(decoded).substr(i, end - i));
    i = end;
  }
  if (shown == decoded) return std::string(href);
  std::string out(link.substr(0, scheme.size()));
  static constexpr char digits[] = "0123456789ABCDEF";
  for (const char c : shown) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= ' ' || b == 0x7F || c == '%' || c == '?' || c == '#' || c == '"') {
      out += '%';
      out += digits[b >> 4];
      out += digits[b & 15];
    } else {
      out += c;
    }
  }
  if (query != std::string_view::npos) out += link.substr(query);
  return out;
}

std::string punycode(std::string_view label) {
  // RFC 3492 §5 and §6.3.
  constexpr uint64_t base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700;
  std::vector<uint32_t> in;
  const char* p = label.data();
  const char* const end = label.data() + label.size();
  while (p < end && in.size() < longest_label) {
    const gunichar c = g_utf8_get_char_validated(p, static_cast<gssize>(end - p));
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      in.push_back(0xFFFD);
      ++p;
    } else {
      in.push_back(c);
      p = g_utf8_next_char(p);
    }
  }
  auto digit = [](uint64_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + d - 26); };
  auto adapt = [&](uint64_t delta, uint64_t points, bool first) {
    delta = first ? delta / damp : delta / 2;
    delta += delta / points;
    uint64_t k = 0;
    for (; delta > ((base - tmin) * tmax) / 2; k += base) delta /= base - tmin;
    return k + (base - tmin + 1) * delta / (delta + skew);
  };
  std::string out;
  for (uint32_t c : in)
    if (c < 0x80) out += static_cast<char>(c);
  const size_t basic = out.size();
  if (basic > 0) out += '-';
  uint64_t n = 0x80, delta = 0, bias = 72;
  for (size_t handled = basic; handled < in.size(); ++delta, ++n) {
    uint64_t next = UINT32_MAX;
    for (uint32_t c : in)
      if (c >= n) next = std::min<uint64_t>(next, c);
    delta += (next - n) * (handled + 1);
    n = next;
    for (uint32_t c : in) {
      if (c < n) ++delta;
      if (c != n) continue;
      uint64_t q = delta;
      for (uint64_t k = base;; k += base) {
        const uint64_t t = k <= bias ? tmin : k >= bias + tmax ? tmax : k - bias;
        if (q < t) break;
        out += digit(t + (q - t) % (base - t));
        q = (q - t) / (base - t);
      }
      out += digit(q);
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
  }
  if (p < end) out += "\u2026";
  return out;
}

}  // namespace corvelline::parse
