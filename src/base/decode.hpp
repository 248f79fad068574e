// Reading typed values out of JSON, with messages that name what was found
// and what was expected ("invalid type: string \"50\", expected u32").
//
// `Decode<T>::from(j)` returns the value or throws `DecodeError`. Modules
// that own a record specialise `Decode` for it next to the record.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace corvelline {

class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How a found value is named in a message: `string "x"`, `integer \`5\``,
// `boolean \`true\``, `null`, `sequence`, `map`, `floating point \`1.5\``.
std::string describe(const Json& j);

[[noreturn]] void invalid_type(const Json& found, std::string_view expected);
[[noreturn]] void invalid_value(const Json& found, std::string_view expected);
[[noreturn]] void invalid_length(size_t n, std::string_view expected);
[[noreturn]] void missing_field(std::string_view key);

template <class T>
struct Decode;

template <>
struct Decode<std::string> {
  static std::string from(const Json& j);
  static std::string take(Json& j);
};
template <>
struct Decode<bool> {
  static bool from(const Json& j);
};
template <>
struct Decode<uint16_t> {
  static uint16_t from(const Json& j);
};
template <>
struct Decode<uint32_t> {
  static uint32_t from(const Json& j);
};
template <>
struct Decode<uint64_t> {
  static uint64_t from(const Json& j);
};
template <>
struct Decode<int64_t> {
  static int64_t from(const Json& j);
};

// The raw JSON value, unread.
template <>
struct Decode<Json> {
  static Json from(const Json& j) { return j; }
};

// Reading by moving: texts are moved out of `j` instead of copied, for
// values too big to hold twice (attachment data); `j` is left with empty
// texts. Types opt in with a `take(Json&)` beside their `from`; the others
// are read as usual.
template <class T>
T take(Json& j) {
  if constexpr (requires { Decode<T>::take(j); })
    return Decode<T>::take(j);
  else
    return Decode<T>::from(j);
}

template <class T>
struct Decode<std::vector<T>> {
  static std::vector<T> take(Json& j) {
    if (!j.is_array()) invalid_type(j, "a sequence");
    std::vector<T> out;
    out.reserve(j.size());
    for (auto& e : j) out.push_back(corvelline::take<T>(e));
    return out;
  }

  static std::vector<T> from(const Json& j) {
    if (!j.is_array()) invalid_type(j, "a sequence");
    std::vector<T> out;
    out.reserve(j.size());
    for (const auto& e : j) out.push_back(Decode<T>::from(e));
    return out;
  }
};

template <class T>
struct Decode<std::optional<T>> {
  static std::optional<T> from(const Json& j) {
    if (j.is_null()) return std::nullopt;
    return Decode<T>::from(j);
  }
};

// Reads fields of a record given as a JSON object or as an array of values
// in field order. Keys the record does not have are ignored.
class Fields {
 public:
  // `name` is the record's name for messages ("struct AccountInput"),
  // `count` its number of fields, `min_count` how many an array must hold.
  Fields(const Json& j, std::string_view name, size_t count, size_t min_count);

  // The same over a value the record may take its texts from (`take`).
  Fields(Json& j, std::string_view name, size_t count, size_t min_count)
      : Fields(std::as_const(j), name, count, min_count) {
    owned_ = true;
  }

  // The next field, by key or by position. Absent: missing field error.
  template <class T>
  T required(std::string_view key) {
    const Json* v = next(key);
    if (!v) missing_field(key);
    return read<T>(*v);
  }

  // The next field; absent gives `fallback`. JSON null is not absent.
  template <class T>
  T optional(std::string_view key, T fallback) {
    const Json* v = next(key);
    if (!v) return fallback;
    return read<T>(*v);
  }

 private:
  template <class T>
  T read(const Json& v) {
    // `v` lies inside the value given as non-const when `owned_`.
    return owned_ ? take<T>(const_cast<Json&>(v)) : Decode<T>::from(v);
  }
  const Json* next(std::string_view key);
  const Json& j_;
  size_t pos_ = 0;
  bool owned_ = false;
};

}  // namespace corvelline
