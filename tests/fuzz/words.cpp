// Fuzz target of the encoded-word reader: any bytes as an unstructured
// header value, rewritten and decoded alone, and as a Subject at the end of a
// header block, with and without a line end after it, by the list row's two
// readers (which must agree) and by the reader of an opened message.
#include <cstdint>
#include <string>
#include <string_view>

#include "checks.hpp"
#include "parse/fields.hpp"
#include "parse/full.hpp"
#include "parse/summary.hpp"
#include "parse/words.hpp"

using namespace corvelline;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  const std::string text = parse::header_text(value);
  if (valid_utf8(text) != text) std::abort();
  fuzz::check_shown(parse::subject_text(text));
  (void)parse::whole_words(value);
  (void)parse::quiet_unclosed(value);
  (void)parse::has_word(value);
  const std::string at_end = "From: a@example.org\r\nSubject:" + std::string(value);
  for (const std::string& block : {at_end, at_end + "\r\n\r\n"}) {
    fuzz::check_rows(block);
    const parse::Summary row = parse::summary(1, block, 0, {});
    auto opened = parse::full(1, block);
    if (opened && opened->subject != row.subject) std::abort();
  }
  return 0;
}
