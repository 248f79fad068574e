// Fuzz target of the message parser: any bytes as a header block (with the
// first line's words as flags, and read in the charset of its first text
// part) and as a whole message. Beyond not crashing it checks that every
// text is valid UTF-8, that subjects and display names carry no control
// character, that each listed attachment can be fetched by its index with
// the size the list gave, and that a header
// block read the quick way gives what GMime's whole message gives, also once
// its bytes are made valid UTF-8 (random bytes seldom are, and raw UTF-8
// header blocks take the quick way too), and that the JSON text of the
// opened message, and of the bytes as a string, is the one `Json::dump`
// writes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "checks.hpp"
#include "parse/full.hpp"
#include "parse/header.hpp"
#include "parse/html_text.hpp"
#include "parse/inline.hpp"
#include "parse/row_fields.hpp"
#include "parse/summary.hpp"
#include "parse/text_html.hpp"

using namespace corvelline;

namespace {

std::vector<std::string> first_line_words(std::string_view raw) {
  std::vector<std::string> words;
  std::string_view line = raw.substr(0, std::min<size_t>(raw.find('\n'), 256));
  while (!line.empty()) {
    size_t n = line.find(' ');
    words.emplace_back(line.substr(0, n));
    if (n == std::string_view::npos) break;
    line.remove_prefix(n + 1);
  }
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);

  const parse::Summary row = parse::summary(1, raw, static_cast<uint32_t>(size), first_line_words(raw));
  fuzz::check_utf8(parse::to_json(row));
  fuzz::check_shown(row.subject);
  fuzz::check_shown(row.from.name);
  fuzz::check_shown(row.to);

  // A row read in the charset of the first text part the message's first
  // bytes name, as the POP3 list reads a row that needs one.
  if (parse::needs_part_charset(raw)) {
    const parse::Summary part_row = parse::summary(1, raw, 0, {}, parse::first_part_charset(raw));
    fuzz::check_utf8(parse::to_json(part_row));
    fuzz::check_shown(part_row.subject);
    fuzz::check_shown(part_row.from.name);
  }

  std::string_view head = raw.substr(0, parse::header_block_size(raw));
  const std::string utf8_head = valid_utf8(head);
  for (std::string_view block : {head, std::string_view(utf8_head)}) fuzz::check_rows(block);

  auto f = parse::full(1, raw);
  if (!f) {
    if (parse::attachment(raw, 0)) std::abort();
  } else {
    const Json opened = parse::to_json(*f);
    fuzz::check_utf8(opened);
    fuzz::check_dump(opened);
    fuzz::check_shown(f->subject);
    for (const auto* people : {&f->to, &f->cc, &f->reply_to}) fuzz::check_shown(*people);
    fuzz::check_shown(f->from.name);
    fuzz::check_attachments(raw, *f);
  }

  fuzz::check_dump(Json(std::string(raw)));
  std::string text = valid_utf8(raw);
  fuzz::check_utf8(parse::html_to_text(text));
  fuzz::check_utf8(parse::text_to_html(text));
  (void)parse::remote_images(text);
  return 0;
}
