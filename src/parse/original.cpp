#include "parse/original.hpp"

#include <algorithm>
#include <vector>

#include "parse/header.hpp"
#include "parse/parts.hpp"

namespace corvelline::parse {

namespace {

// Fills `path` with the multiparts from `from` down to `part`; false when
// `part` is not below `from` within the nesting bound.
bool find(GMimeObject* from, GMimeObject* part, std::vector<GMimeMultipart*>& path) {
  if (from == part) return true;
  if (!GMIME_IS_MULTIPART(from) || path.size() > static_cast<size_t>(max_depth)) return false;
  GMimeMultipart* mp = GMIME_MULTIPART(from);
  path.push_back(mp);
  const int n = g_mime_multipart_get_count(mp);
  for (int i = 0; i < n; ++i)
    if (find(g_mime_multipart_get_part(mp, i), part, path)) return true;
  path.pop_back();
  return false;
}

// The smallest and the largest offset in `raw` of the headers of `o`, each
// checked to start with the header's name; nothing without headers.
std::optional<std::pair<size_t, size_t>> header_span(std::string_view raw, GMimeObject* o) {
  GMimeHeaderList* list = g_mime_object_get_header_list(o);
  const int n = list ? g_mime_header_list_get_count(list) : 0;
  if (n == 0) return std::nullopt;
  size_t first = raw.size(), last = 0;
  for (int i = 0; i < n; ++i) {
    GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
    const gint64 at = g_mime_header_get_offset(h);
    const std::string_view name = g_mime_header_get_name(h);
    if (at < 0 || static_cast<uint64_t>(at) + name.size() > raw.size() ||
        g_ascii_strncasecmp(raw.data() + at, name.data(), name.size()) != 0)
      return std::nullopt;
    first = std::min(first, static_cast<size_t>(at));
    last = std::max(last, static_cast<size_t>(at));
  }
  return std::make_pair(first, last);
}

// Whether `line` (without its LF) is "--" `boundary`, optionally "--", then
// only white space: a delimiter or close delimiter line (RFC 2046 §5.1.1).
bool delimiter(std::string_view line, std::string_view boundary) {
  if (line.size() < boundary.size() + 2 || line.substr(0, 2) != "--" || line.substr(2, boundary.size()) != boundary)
    return false;
  std::string_view rest = line.substr(boundary.size() + 2);
  if (rest.starts_with("--")) rest.remove_prefix(2);
  return std::all_of(rest.begin(), rest.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// The start of the first delimiter line at or after `from` of any of
// `boundaries`, or the end of `raw`.
size_t next_delimiter(std::string_view raw, size_t from, const std::vector<std::string_view>& boundaries) {
  if (boundaries.empty()) return raw.size();
  for (size_t pos = from; pos < raw.size();) {
    const size_t nl = raw.find('\n', pos);
    const size_t eol = nl == std::string_view::npos ? raw.size() : nl;
    if (raw[pos] == '-') {
      std::string_view line = raw.substr(pos, eol - pos);
      for (std::string_view b : boundaries)
        if (delimiter(line, b)) return pos;
    }
    pos = eol + 1;
  }
  return raw.size();
}

}  // namespace

std::optional<std::string_view> original(std::string_view raw, GMimeMessage* m, GMimeObject* part,
                                         bool with_headers) {
  GMimeObject* root = g_mime_message_get_mime_part(m);
  std::vector<GMimeMultipart*> path;
  if (!root || !find(root, part, path)) return std::nullopt;
  if (path.empty()) {  // the message's own top part: its header block is the message's
    const size_t body = header_block_size(raw);
    return with_headers ? raw : raw.substr(body);
  }
  std::vector<std::string_view> boundaries;
  for (GMimeMultipart* mp : path)
    if (const char* b = g_mime_multipart_get_boundary(mp)) boundaries.emplace_back(b);
  size_t start = 0, body = 0;
  if (auto span = header_span(raw, part)) {
    start = span->first;
    // A delimiter line also ends a header block that has no empty line.
    const size_t limit = next_delimiter(raw, span->second, boundaries);
    body = span->second + header_block_size(raw.substr(span->second, limit - span->second));
  } else if (GMIME_IS_MESSAGE_PART(part)) {
    // No header block of its own (a part of multipart/digest, RFC 2046
    // §5.1.5): the body starts with the attached message's headers.
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
    auto inner_span = inner ? header_span(raw, GMIME_OBJECT(inner)) : std::nullopt;
    if (!inner_span) return std::nullopt;
    start = body = inner_span->first;
  } else {
    return std::nullopt;
  }
  // The line break before the delimiter line belongs to the delimiter.
  size_t end = next_delimiter(raw, body, boundaries);
  if (end < raw.size() && end > body && raw[end - 1] == '\n') --end;
  if (end < raw.size() && end > body && raw[end - 1] == '\r') --end;
  return raw.substr(with_headers ? start : body, end - (with_headers ? start : body));
}

}  // namespace corvelline::parse
