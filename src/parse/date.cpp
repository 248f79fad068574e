#include "parse/date.hpp"

#include <array>

#include "base/text.hpp"
#include "parse/header.hpp"

namespace corvelline::parse {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }
bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

class Reader {
 public:
  explicit Reader(std::string_view v) : v_(v) {}

  void skip_cfws() { parse::skip_cfws(v_, i_); }

  bool done() const { return i_ == v_.size(); }
  bool at(char c) const { return i_ < v_.size() && v_[i_] == c; }
  void skip() { ++i_; }

  std::string_view word() { return run(letter); }
  std::string_view digits() { return run(digit); }

  // A number of `min` to `max` digits.
  std::optional<int> number(size_t min, size_t max) {
    const size_t from = i_;
    std::string_view d = digits();
    if (d.size() < min || d.size() > max) {
      i_ = from;
      return std::nullopt;
    }
    int n = 0;
    for (char c : d) n = n * 10 + (c - '0');
    return n;
  }

  size_t pos() const { return i_; }
  void seek(size_t p) { i_ = p; }

 private:
  std::string_view run(bool (*is)(char)) {
    const size_t from = i_;
    while (i_ < v_.size() && is(v_[i_])) ++i_;
    return v_.substr(from, i_ - from);
  }

  std::string_view v_;
  size_t i_ = 0;
};

std::optional<int> month_of(std::string_view name) {
  static constexpr std::array<std::string_view, 12> names{"january", "february", "march",     "april",
                                                          "may",     "june",     "july",      "august",
                                                          "september", "october", "november", "december"};
  for (size_t m = 0; m < names.size(); ++m)
    if (text::iequals_ascii(name, names[m]) || text::iequals_ascii(name, names[m].substr(0, 3))) return static_cast<int>(m) + 1;
  return std::nullopt;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in(int y, int m) {
  static constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
int64_t days_from_epoch(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The zone's offset east of UTC in seconds (RFC 5322 §3.3, §4.3).
std::optional<int64_t> zone(Reader& r) {
  if (r.at('+') || r.at('-')) {
    const int sign = r.at('-') ? -1 : 1;
    r.skip();
    std::string_view d = r.digits();
    if (d.size() != 4) return std::nullopt;
    const int hours = (d[0] - '0') * 10 + (d[1] - '0');
    const int minutes = (d[2] - '0') * 10 + (d[3] - '0');
    if (hours > 23 || minutes > 59) return std::nullopt;
    return sign * (hours * 3600 + minutes * 60);
  }
  std::string_view name = r.word();
  if (name.empty()) return std::nullopt;
  static constexpr std::pair<std::string_view, int> named[] = {
      {"EDT", -4}, {"EST", -5}, {"CDT", -5}, {"CST", -6}, {"MDT", -6}, {"MST", -7}, {"PDT", -7}, {"PST", -8}};
  for (const auto& [n, hours] : named)
    if (text::iequals_ascii(name, n)) return hours * 3600;
  return 0;  // UT, GMT and every other name
}

// The hours "AM" or "PM" add to a 12-hour clock's hour (12 counting as 0).
std::optional<int> meridiem(std::string_view word) {
  if (text::iequals_ascii(word, "am")) return 0;
  if (text::iequals_ascii(word, "pm")) return 12;
  return std::nullopt;
}

}  // namespace

std::optional<int64_t> date_time(std::string_view value) {
  Reader r(value);
  r.skip_cfws();
  // The day's name, if given, ends at a comma.
  if (const size_t start = r.pos(); !r.word().empty()) {
    r.skip_cfws();
    if (!r.at(',')) return std::nullopt;
    r.skip();
    r.skip_cfws();
  } else {
    r.seek(start);
  }
  const auto day = r.number(1, 2);
  r.skip_cfws();
  const auto month = month_of(r.word());
  r.skip_cfws();
  const std::string_view year_digits = r.digits();
  if (!day || !month || year_digits.size() < 2 || year_digits.size() > 4) return std::nullopt;
  int year = 0;
  for (char c : year_digits) year = year * 10 + (c - '0');
  if (year_digits.size() == 2) year += year < 50 ? 2000 : 1900;
  if (year_digits.size() == 3) year += 1900;
  if (year < 1 || *day < 1 || *day > days_in(year, *month)) return std::nullopt;
  r.skip_cfws();

  int hour = 0, minute = 0, second = 0;
  if (auto h = r.number(1, 2)) {
    r.skip_cfws();
    const char separator = r.at('.') ? '.' : ':';
    if (!r.at(separator)) return std::nullopt;
    r.skip();
    r.skip_cfws();
    auto m = r.number(1, 2);
    if (!m) return std::nullopt;
    hour = *h;
    minute = *m;
    r.skip_cfws();
    if (r.at(separator)) {
      r.skip();
      r.skip_cfws();
      auto s = r.number(1, 2);
      if (!s) return std::nullopt;
      second = *s;
      r.skip_cfws();
    }
    // A 12-hour clock: "10:00 PM" is 22:00, "12:30 AM" is 00:30.
    const size_t after = r.pos();
    if (const auto half = meridiem(r.word())) {
      if (hour < 1 || hour > 12) return std::nullopt;
      hour = hour % 12 + *half;
      r.skip_cfws();
    } else {
      r.seek(after);
    }
    if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
  }
  int64_t offset = 0;
  if (!r.done()) {
    auto z = zone(r);
    if (!z) return std::nullopt;
    offset = *z;
    r.skip_cfws();
  }
  if (!r.done()) return std::nullopt;
  return days_from_epoch(year, *month, *day) * 86400 + hour * 3600 + minute * 60 + second - offset;
}

namespace {

// The word after a time whose minutes end at `at`, its seconds (":SS") and
// blanks skipped: where a 12-hour clock writes "AM" or "PM".
std::string_view meridiem_after(std::string_view value, size_t at) {
  if (at + 2 < value.size() && value[at] == ':' && digit(value[at + 1]) && digit(value[at + 2])) at += 3;
  while (at < value.size() && (value[at] == ' ' || value[at] == '\t')) ++at;
  size_t end = at;
  while (end < value.size() && letter(value[end])) ++end;
  return value.substr(at, end - at);
}

}  // namespace

bool writes_time(std::string_view value, int hour, int minute) {
  for (size_t colon = value.find(':'); colon != std::string_view::npos; colon = value.find(':', colon + 1)) {
    size_t start = colon;
    while (start > 0 && colon - start < 3 && digit(value[start - 1])) --start;
    const size_t hour_digits = colon - start;
    if (hour_digits == 0 || hour_digits > 2 || (start > 0 && (digit(value[start - 1]) || value[start - 1] == ':')))
      continue;
    if (colon + 2 >= value.size() || !digit(value[colon + 1]) || !digit(value[colon + 2])) continue;
    if (colon + 3 < value.size() && digit(value[colon + 3])) continue;
    int h = 0;
    for (size_t k = start; k < colon; ++k) h = h * 10 + (value[k] - '0');
    const int m = (value[colon + 1] - '0') * 10 + (value[colon + 2] - '0');
    if (const auto half = meridiem(meridiem_after(value, colon + 3))) {
      if (h < 1 || h > 12) continue;
      h = h % 12 + *half;
    }
    if (h == hour && m == minute) return true;
  }
  return false;
}

}  // namespace corvelline::parse
