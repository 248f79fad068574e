#include "parse/inline.hpp"

#include <string.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <unordered_map>

#include "base/text.hpp"
#include "parse/base64.hpp"
#include "parse/css_url.hpp"
#include "parse/html_url.hpp"

namespace corvelline::parse {

namespace {

// The characters a Content-ID can hold (RFC 5322 atext, "." and "@", and
// any non-ASCII byte), less the quote and the ampersand that can end an
// attribute value or begin a character reference.
bool id_char(char ch) {
  auto c = static_cast<unsigned char>(ch);
  if (c >= 0x80) return true;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%*+-/=?^_`{|}~.@").find(ch) != std::string_view::npos;
}

// The first `needle` in `hay` at or after `from` (glibc's memmem, much faster
// than a first-byte scan on HTML, where "c", "s" and "u" are everywhere).
size_t find_at(std::string_view hay, std::string_view needle, size_t from) {
  if (from > hay.size()) return std::string_view::npos;
  const void* at = memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
  return at ? static_cast<size_t>(static_cast<const char*>(at) - hay.data()) : std::string_view::npos;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool tag_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// The first `needle` in `hay` at or after `from`, ASCII letter case aside.
size_t find_ci(std::string_view hay, std::string_view needle, size_t from) {
  for (size_t at = hay.find('<', from); at != std::string_view::npos; at = hay.find('<', at + 1))
    if (at + needle.size() <= hay.size() && text::iequals_ascii(hay.substr(at, needle.size()), needle)) return at;
  return std::string_view::npos;
}

// An attribute value as written by the sanitiser, with its character
// references decoded: numeric ones and the named ones it writes.
std::string attribute_value(std::string_view raw) {
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      out += raw[i];
      continue;
    }
    std::string_view rest = raw.substr(i + 1);
    bool done = false;
    for (const auto& [name, c] : kNamed)
      if (rest.starts_with(name)) {
        out += c;
        i += name.size();
        done = true;
        break;
      }
    if (done) continue;
    if (rest.starts_with('#')) {
      bool hex = rest.size() > 1 && (rest[1] == 'x' || rest[1] == 'X');
      size_t k = hex ? 2 : 1;
      uint32_t cp = 0;
      size_t digits = 0;
      for (; k < rest.size(); ++k, ++digits) {
        char d = rest[k];
        int v = d >= '0' && d <= '9' ? d - '0'
                : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                               : -1;
        if (v < 0) break;
        cp = std::min<uint32_t>(cp * (hex ? 16 : 10) + v, 0x110000);
      }
      if (digits > 0) {
        text::append_utf8(out, cp);
        i += k + (k < rest.size() && rest[k] == ';' ? 1 : 0);
        continue;
      }
    }
    out += '&';
  }
  return out;
}

// Which part a reference names, read where its id starts. An id made of id
// characters alone (as nearly all are) is the whole run of them there. One
// with other characters is looked for among the ids that begin with the
// same run, by their distinct lengths, through hashes of the HTML's windows,
// and compared byte for byte before it counts: a place costs what the
// lengths of those ids count, not what they are long.
class Names {
 public:
  Names(std::string_view html, const std::vector<std::optional<std::string>>& ids) : html_(html), ids_(ids) {
    for (size_t i = 0; i < ids.size(); ++i) {
      if (!ids[i] || ids[i]->empty()) continue;
      const std::string_view id = *ids[i];
      const size_t run = id_run(id, 0);
      if (run == id.size()) {
        plain_.emplace(id, i);
        continue;
      }
      lengths_[id.substr(0, run)].push_back(id.size());
      powers_.emplace(id.size(), power(id.size()));
      odd_[{id.size(), hash(id)}].push_back(i);
    }
    for (auto& [run, sizes] : lengths_) {
      std::sort(sizes.begin(), sizes.end());
      sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    }
  }

  bool empty() const { return plain_.empty() && odd_.empty(); }

  // The part named by the id that starts at `start`, and where that id
  // ends; nothing when no part is named there.
  std::optional<std::pair<size_t, size_t>> at(size_t start) {
    const size_t end = id_run(html_, start);
    const std::string_view run = html_.substr(start, end - start);
    std::optional<std::pair<size_t, size_t>> best;
    if (auto part = plain_.find(run); part != plain_.end()) best = {part->second, end};
    auto sizes = lengths_.find(run);
    if (sizes == lengths_.end()) return best;
    std::vector<std::pair<size_t, size_t>> found;  // part, length
    for (size_t size : sizes->second) {
      const size_t stop = start + size;
      if (stop > html_.size()) break;
      if (stop < html_.size() && id_char(html_[stop])) continue;
      if (auto parts = odd_.find({size, window(start, stop)}); parts != odd_.end())
        for (size_t part : parts->second) found.emplace_back(part, size);
    }
    std::sort(found.begin(), found.end());
    for (auto [part, size] : found) {
      if (best && best->first < part) break;
      if (html_.substr(start, size) == *ids_[part]) return std::pair{part, start + size};
    }
    return best;
  }

 private:
  static constexpr uint64_t kPrime = (uint64_t{1} << 61) - 1;

  static size_t id_run(std::string_view s, size_t from) {
    while (from < s.size() && id_char(s[from])) ++from;
    return from;
  }
  static uint64_t times(uint64_t a, uint64_t b) {
    const auto p = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(((p & kPrime) + (p >> 61)) % kPrime);
  }
  static uint64_t next(uint64_t h, char c) {
    return (times(h, base()) + static_cast<unsigned char>(c) + 1) % kPrime;
  }
  // Chosen anew for each run of the program, so that no message can be
  // made whose windows agree with an id's hash without being the id.
  static uint64_t base() {
    static const uint64_t b = [] {
      std::random_device random;
      return (uint64_t{random()} << 32 | random()) % (kPrime - 512) + 256;
    }();
    return b;
  }
  static uint64_t power(size_t n) {
    uint64_t p = 1;
    for (uint64_t b = base(); n; n >>= 1, b = times(b, b))
      if (n & 1) p = times(p, b);
    return p;
  }
  static uint64_t hash(std::string_view s) {
    uint64_t h = 0;
    for (char c : s) h = next(h, c);
    return h;
  }
  uint64_t window(size_t from, size_t to) {
    if (prefix_.empty()) {
      prefix_.reserve(html_.size() + 1);
      prefix_.push_back(0);
      for (char c : html_) prefix_.push_back(next(prefix_.back(), c));
    }
    return (prefix_[to] + kPrime - times(prefix_[from], powers_.at(to - from))) % kPrime;
  }

  std::string_view html_;
  const std::vector<std::optional<std::string>>& ids_;
  std::unordered_map<std::string_view, size_t> plain_;           // id, first part
  std::unordered_map<std::string_view, std::vector<size_t>> lengths_;  // first run, lengths
  std::map<std::pair<size_t, uint64_t>, std::vector<size_t>> odd_;   // length and hash, parts
  std::unordered_map<size_t, uint64_t> powers_;                  // length, base to its power
  std::vector<uint64_t> prefix_;                                 // hashes of the beginnings
};

}  // namespace

Picture picture_of(std::string mime, std::string content) {
  const size_t size = (content.size() + 2) / 3 * 4;
  return {std::move(mime), size, [content = std::move(content)](std::string& out) { append_base64(out, content); }};
}

std::vector<bool> fold_cids(std::string& html, const std::vector<std::optional<std::string>>& ids,
                            const std::function<Picture(size_t)>& picture) {
  std::vector<bool> folded(ids.size());
  Names names(html, ids);
  if (names.empty()) return folded;

  struct Ref {
    size_t at, end, part;
  };
  std::vector<Ref> refs;
  const std::string_view text(html);
  constexpr std::string_view scheme = "cid:";
  for (size_t at = find_at(text, scheme, 0); at != std::string_view::npos;) {
    auto named = names.at(at + scheme.size());
    if (!named) {
      at = find_at(text, scheme, at + 1);
      continue;
    }
    refs.push_back({at, named->second, named->first});
    folded[named->first] = true;
    at = find_at(text, scheme, named->second);
  }
  if (refs.empty()) return folded;

  // Each picture is read once, in the order of the parts, written where it
  // is first named and copied from there where it is named again.
  std::vector<Picture> pictures(ids.size());
  std::vector<std::pair<size_t, size_t>> written(ids.size());
  size_t size = html.size();
  for (size_t i = 0; i < ids.size(); ++i)
    if (folded[i]) pictures[i] = picture(i);
  constexpr std::string_view data = "data:", base64_mark = ";base64,";
  auto url_size = [&](const Picture& p) { return data.size() + p.mime.size() + base64_mark.size() + p.size; };
  for (const Ref& ref : refs) size += url_size(pictures[ref.part]) - (ref.end - ref.at);
  std::string out;
  out.reserve(size);
  size_t from = 0;
  for (const Ref& ref : refs) {
    out.append(text, from, ref.at - from);
    from = ref.end;
    auto& [at, length] = written[ref.part];
    if (length) {
      out.append(out, at, length);
      continue;
    }
    Picture& p = pictures[ref.part];
    at = out.size();
    out += data;
    out += p.mime;
    out += base64_mark;
    p.base64(out);
    length = out.size() - at;
    p = Picture();
  }
  out.append(text, from);
  html = std::move(out);
  return folded;
}

bool remote_images(std::string_view html) {
  // An attribute value with its references decoded; one without any (a
  // folded picture's data URL) is not copied.
  std::string value;
  auto decoded = [&](std::string_view raw) -> std::string_view {
    if (raw.find('&') == std::string_view::npos) return raw;
    value = attribute_value(raw);
    return value;
  };
  for (std::size_t lt = html.find('<'); lt != std::string_view::npos; lt = html.find('<', lt)) {
    std::size_t i = lt + 1;
    if (i < html.size() && html[i] == '/') {  // an end tag
      lt = i;
      continue;
    }
    std::size_t name_end = i;
    while (name_end < html.size() && tag_name_char(html[name_end])) ++name_end;
    if (name_end == i) {
      lt = i;
      continue;
    }
    const std::string tag = lower(html.substr(i, name_end - i));
    i = name_end;
    // Attributes up to the end of the start tag.
    while (i < html.size() && html[i] != '>') {
      if (blank(html[i]) || html[i] == '/') {
        ++i;
        continue;
      }
      std::size_t name_start = i;
      while (i < html.size() && !blank(html[i]) && html[i] != '>' && html[i] != '/' && html[i] != '=') ++i;
      const std::string name = lower(html.substr(name_start, i - name_start));
      while (i < html.size() && blank(html[i])) ++i;
      if (i >= html.size() || html[i] != '=') continue;
      ++i;
      while (i < html.size() && blank(html[i])) ++i;
      std::string_view raw;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        std::size_t close = html.find(html[i], i + 1);
        if (close == std::string_view::npos) close = html.size();
        raw = html.substr(i + 1, close - i - 1);
        i = close + 1;
      } else {
        std::size_t start = i;
        while (i < html.size() && !blank(html[i]) && html[i] != '>') ++i;
        raw = html.substr(start, i - start);
      }
      if (name == "src" && url_remote(decoded(raw))) return true;
      if (name == "style" && css_remote(decoded(raw))) return true;
    }
    lt = i;
    if (tag == "style") {
      std::size_t end = find_ci(html, "</style", i);
      if (end == std::string_view::npos) end = html.size();
      if (css_remote(html.substr(std::min(i + 1, end), end - std::min(i + 1, end)))) return true;
      lt = end;
    }
  }
  return false;
}

}  // namespace corvelline::parse
