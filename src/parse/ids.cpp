#include "parse/ids.hpp"

#include "parse/header.hpp"

namespace corvelline::parse {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where a word without angle brackets ends.
bool word_end(char c) { return blank(c) || std::string_view("<>(),;\"").find(c) != std::string_view::npos; }

// The word at `i` of `value`, with `i` moved past it.
std::string_view word(std::string_view value, size_t& i) {
  const size_t from = i;
  while (i < value.size() && !word_end(value[i])) ++i;
  return value.substr(from, i - from);
}

void add(std::vector<std::string>& ids, std::string_view id, bool needs_at) {
  std::string out;
  for (char c : id)
    if (!blank(c)) out += c;
  const size_t at = out.find('@');
  if (out.empty() || (needs_at && (at == 0 || at == std::string::npos || at + 1 == out.size()))) return;
  ids.push_back(std::move(out));
}

}  // namespace

std::vector<std::string> message_ids(std::string_view value) {
  std::vector<std::string> ids;
  size_t i = 0;
  while (true) {
    skip_cfws(value, i);
    if (i >= value.size()) return ids;
    const char c = value[i];
    if (c == '<') {
      const size_t close = value.find_first_of("<>", i + 1);
      if (close != std::string_view::npos && value[close] == '>') {
        add(ids, value.substr(i + 1, close - i - 1), false);
        i = close + 1;
        continue;
      }
      ++i;  // left open: what follows is read as a word
    } else if (c == '"') {
      for (++i; i < value.size() && value[i] != '"'; ++i)
        if (value[i] == '\\') ++i;
      ++i;
    } else if (word_end(c)) {
      ++i;  // ">", ")", ",", ";"
    } else {
      add(ids, word(value, i), true);
    }
  }
}

std::string own_id(std::string_view value) {
  std::vector<std::string> ids = message_ids(value);
  if (!ids.empty()) return std::move(ids.front());
  size_t i = 0;
  skip_cfws(value, i);
  return std::string(word(value, i));
}

}  // namespace corvelline::parse
