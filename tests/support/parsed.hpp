// Reading a formatted message back with GMime, for checking our writer
// against an independent parser.
#pragma once

#include <string>
#include <vector>

namespace corvelline::smtp::testing {

struct Address {
  std::string name, address;
  bool operator==(const Address&) const = default;
};

struct Leaf {
  std::string type;         // "text/plain"
  std::string filename;     // decoded, "" for none
  std::string content;      // transfer-decoded bytes
};

struct Parsed {
  std::vector<std::string> header_names;  // in order
  std::string subject;                    // decoded
  std::vector<Address> from, to, cc;
  std::string in_reply_to, references;    // raw header values
  std::string top_type;                   // "multipart/alternative"
  std::vector<std::string> structure;     // mime types, depth-first
  std::vector<Leaf> leaves;               // depth-first; an attached message gives none
};

Parsed parse(const std::string& bytes);

}  // namespace corvelline::smtp::testing
