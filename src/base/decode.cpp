#include "base/decode.hpp"

#include <limits>

#include "base/text.hpp"

namespace corvelline {

std::string describe(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (j.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(j.get<int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(j.get<uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + dump(j) + "`";
    case Json::value_t::string:
      return "string " + dump(Json(text::excerpt(j.get_ref<const std::string&>())));
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

void invalid_type(const Json& found, std::string_view expected) {
  throw DecodeError("invalid type: " + describe(found) + ", expected " + std::string(expected));
}

void invalid_value(const Json& found, std::string_view expected) {
  throw DecodeError("invalid value: " + describe(found) + ", expected " + std::string(expected));
}

void invalid_length(size_t n, std::string_view expected) {
  throw DecodeError("invalid length " + std::to_string(n) + ", expected " + std::string(expected));
}

void missing_field(std::string_view key) {
  throw DecodeError("missing field `" + std::string(key) + "`");
}

std::string Decode<std::string>::from(const Json& j) {
  if (!j.is_string()) invalid_type(j, "a string");
  return j.get<std::string>();
}

std::string Decode<std::string>::take(Json& j) {
  if (!j.is_string()) invalid_type(j, "a string");
  return std::move(j.get_ref<std::string&>());
}

bool Decode<bool>::from(const Json& j) {
  if (!j.is_boolean()) invalid_type(j, "a boolean");
  return j.get<bool>();
}

namespace {
template <class T>
T unsigned_from(const Json& j, std::string_view name) {
  if (j.is_number_unsigned()) {
    uint64_t v = j.get<uint64_t>();
    if (v > std::numeric_limits<T>::max()) invalid_value(j, name);
    return static_cast<T>(v);
  }
  if (j.is_number_integer()) {
    int64_t v = j.get<int64_t>();
    if (v < 0 || static_cast<uint64_t>(v) > std::numeric_limits<T>::max()) invalid_value(j, name);
    return static_cast<T>(v);
  }
  invalid_type(j, name);
}
}  // namespace

uint16_t Decode<uint16_t>::from(const Json& j) { return unsigned_from<uint16_t>(j, "u16"); }
uint32_t Decode<uint32_t>::from(const Json& j) { return unsigned_from<uint32_t>(j, "u32"); }
uint64_t Decode<uint64_t>::from(const Json& j) { return unsigned_from<uint64_t>(j, "u64"); }

int64_t Decode<int64_t>::from(const Json& j) {
  if (j.is_number_integer() && !j.is_number_unsigned()) return j.get<int64_t>();
  if (j.is_number_unsigned()) {
    uint64_t v = j.get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) invalid_value(j, "i64");
    return static_cast<int64_t>(v);
  }
  invalid_type(j, "i64");
}

Fields::Fields(const Json& j, std::string_view name, size_t count, size_t min_count) : j_(j) {
  if (j.is_object()) return;
  if (j.is_array()) {
    if (j.size() < min_count)
      invalid_length(j.size(), std::string(name) + " with " + std::to_string(count) + " elements");
    if (j.size() > count) invalid_length(j.size(), "fewer elements in array");
    return;
  }
  invalid_type(j, name);
}

const Json* Fields::next(std::string_view key) {
  size_t i = pos_++;
  if (j_.is_array()) return i < j_.size() ? &j_[i] : nullptr;
  auto it = j_.find(key);
  return it == j_.end() ? nullptr : &*it;
}

}  // namespace corvelline
