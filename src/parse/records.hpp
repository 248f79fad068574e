// The message records the page shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace corvelline::parse {

struct Person {
  std::string name;
  std::string email;
  bool operator==(const Person&) const = default;
};

// One list row.
struct Summary {
  uint32_t uid = 0;
  Person from;
  std::vector<Person> to;
  std::string subject;
  int64_t date = 0;
  bool seen = false;
  bool flagged = false;
  bool answered = false;
  uint32_t size = 0;
  int64_t send_at = 0;
  int64_t snoozed_until = 0;
  std::string held;  // why a scheduled message is not sent by itself; empty when it is
  bool operator==(const Summary&) const = default;
};

struct Attachment {
  uint64_t index = 0;
  std::string name;
  std::string mime;
  uint64_t size = 0;
  bool operator==(const Attachment&) const = default;
};

// One opened message.
struct Full {
  uint32_t uid = 0;
  Person from;
  std::vector<Person> to;
  std::vector<Person> cc;
  std::vector<Person> reply_to;
  std::string subject;
  int64_t date = 0;
  std::string message_id;
  std::string references;
  std::string html;
  std::string text;
  bool has_remote_images = false;
  std::vector<Attachment> attachments;
};

// By value: a record handed over with std::move gives its texts to the JSON
// (an opened message's HTML holds its pictures: tens of megabytes).
Json to_json(Person p);
Json to_json(Summary s);
Json to_json(const Attachment& a);
Json to_json(Full f);

}  // namespace corvelline::parse
