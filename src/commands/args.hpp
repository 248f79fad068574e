// The argument reader every command starts with.
//
// Keys are read in the command's order; the first failure ends the call with
// "invalid args `{key}` for command `{command}`: {message}".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/decode.hpp"
#include "base/error.hpp"
#include "base/json.hpp"

namespace corvelline {

class Args {
 public:
  Args(std::string command, Json object) : command_(std::move(command)), object_(std::move(object)) {}

  const std::string& command() const { return command_; }

  // A required argument. Absent: "command {} missing required key {}".
  template <class T>
  T required(std::string_view key) const {
    const Json* v = find(key);
    if (!v) fail(key, "command " + command_ + " missing required key " + std::string(key));
    return read<T>(key, *v);
  }

  // A required argument whose texts are moved out of the call instead of
  // copied (`corvelline::take`), for values too big to hold twice; a later
  // read of `key` finds them empty. Errors as `required`.
  template <class T>
  T take(std::string_view key) const {
    Json* v = find(key);
    if (!v) fail(key, "command " + command_ + " missing required key " + std::string(key));
    try {
      return corvelline::take<T>(*v);
    } catch (const DecodeError& e) {
      fail(key, e.what());
    }
  }

  // An optional argument: absent or JSON null give none.
  template <class T>
  std::optional<T> optional(std::string_view key) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    return read<T>(key, *v);
  }

 private:
  template <class T>
  T read(std::string_view key, const Json& v) const {
    try {
      return Decode<T>::from(v);
    } catch (const DecodeError& e) {
      fail(key, e.what());
    }
  }
  Json* find(std::string_view key) const;
  [[noreturn]] void fail(std::string_view key, const std::string& message) const;

  std::string command_;
  // Each key is read once; `take` empties what it read, so it may change
  // the value behind a const reader.
  mutable Json object_;
};

}  // namespace corvelline
