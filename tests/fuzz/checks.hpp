// Checks shared by the fuzz targets of the message parser; each aborts the
// run on a fault.
#pragma once

#include <glib.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "parse/full.hpp"
#include "parse/records.hpp"
#include "parse/row_fields.hpp"

namespace fuzz {

// Every text in `j` is valid UTF-8.
inline void check_utf8(const corvelline::Json& j) {
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    if (corvelline::valid_utf8(s) != s) std::abort();
  } else if (j.is_structured()) {
    for (const auto& v : j) check_utf8(v);
  }
}

// `dump` writes `j` as `Json::dump` does, byte for byte.
inline void check_dump(const corvelline::Json& j) {
  if (corvelline::dump(j) != j.dump(-1, ' ', false, corvelline::Json::error_handler_t::replace)) std::abort();
}

// `text` (valid UTF-8), a subject or a display name, holds no control
// character: C0, DEL, C1, U+2028 or U+2029.
inline void check_shown(std::string_view text) {
  for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) std::abort();
  }
}

inline void check_shown(const std::vector<corvelline::parse::Person>& people) {
  for (const auto& p : people) check_shown(p.name);
}

// Every attachment of `opened` (the message `raw` opened) is found again by
// its index, with the name, type and size it was listed with.
inline void check_attachments(std::string_view raw, const corvelline::parse::Full& opened) {
  for (const auto& a : opened.attachments) {
    auto file = corvelline::parse::attachment(raw, a.index);
    if (!file || file->content.size() != a.size || file->name != a.name || file->mime != a.mime) std::abort();
  }
}

// A header block read the quick way gives what GMime's whole message gives,
// and the row's texts are shown without control characters.
inline void check_rows(std::string_view block) {
  auto slow = corvelline::parse::message_row_fields(block);
  if (slow) {
    check_shown(slow->subject);
    check_shown(slow->from.name);
    check_shown(slow->to);
  }
  if (auto quick = corvelline::parse::plain_row_fields(block))
    if (!slow || *slow != *quick) std::abort();
}

}  // namespace fuzz
