// The composed message as the page hands it to `send` and `schedule_send`.
#pragma once

#include <string>
#include <vector>

#include "base/decode.hpp"

namespace corvelline::smtp {

// One file to attach.
struct OutgoingFile {
  std::string name;  // the file name the receiver sees
  std::string mime;  // "type/subtype" with optional parameters
  std::string data;  // the bytes in standard, padded Base64 without line breaks

  bool operator==(const OutgoingFile&) const = default;
};

// Address entries hold one RFC 5322 mailbox each; blank entries are skipped.
// Empty `in_reply_to` / `references` mean no such header.
struct Draft {
  std::vector<std::string> to;
  std::vector<std::string> cc;
  std::vector<std::string> bcc;
  std::string subject;
  std::string html;
  std::string text;
  std::string in_reply_to;
  std::string references;
  std::vector<OutgoingFile> attachments;

  bool operator==(const Draft&) const = default;
};

}  // namespace corvelline::smtp

namespace corvelline {

// An object with the keys above, or an array of the values in key order: at
// least `to` to `text`, at most all nine. Only absence gives a default; JSON
// null is refused like any other wrong type. `take` moves the texts out.
template <>
struct Decode<smtp::Draft> {
  static smtp::Draft from(const Json& j);
  static smtp::Draft take(Json& j);
};

// An object with the three keys, or an array of exactly three values.
template <>
struct Decode<smtp::OutgoingFile> {
  static smtp::OutgoingFile from(const Json& j);
  static smtp::OutgoingFile take(Json& j);
};

}  // namespace corvelline
