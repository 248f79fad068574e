// Opened messages: a whole raw message becomes a `Full` for the reader, and
// one attachment can be picked out of it again by its index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "parse/records.hpp"

namespace corvelline::parse {

// The message in `raw` as the reader shows it, or nothing when GMime finds
// no message there. `html` is the HTML body, piece after piece in the order
// of parse/parts.hpp: each HTML piece sanitised on its own (inside a div
// with the direction and language its document sets on its html or body
// element, where it sets one), each plain one rendered by `text_to_html`.
// `text` is the text body, its pieces as text, a line break between two
// where the first does not end in one. Attachments whose Content-ID the HTML
// refers to by "cid:" are folded into it as data URLs and left out of
// `attachments`, and so are the later pieces of the bodies, so that its
// indexes may have gaps. All text is valid UTF-8.
std::optional<Full> full(uint32_t uid, std::string_view raw);

// One attachment part with its content: decoded for a leaf part; as it came
// for an attached message, and for a multipart nested past the bound (header
// block included).
struct File {
  std::string name;
  std::string mime;
  std::string content;
};

// The attachment part at position `index` of the message's attachment parts
// (the list `full` indexes, folded pictures and later body pieces included);
// nothing when GMime finds no message in `raw` or the list is shorter.
std::optional<File> attachment(std::string_view raw, uint64_t index);

// A message read once, whose attachment parts are then picked out one at a
// time: each costs what that part's content costs, not the message's. Not
// for two threads at once (GMime's objects are not).
class Attachments {
 public:
  // The message in `raw`, which it keeps; nothing when GMime finds no
  // message there.
  static std::unique_ptr<Attachments> read(std::string raw);
  ~Attachments();

  // What `attachment` gives for `index` on the same bytes.
  std::optional<File> file(uint64_t index);
  // The bytes it was read from.
  size_t size() const;

 private:
  struct Read;
  explicit Attachments(std::unique_ptr<Read> read);
  std::unique_ptr<Read> read_;
};

}  // namespace corvelline::parse
