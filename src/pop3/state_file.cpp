#include "pop3/state.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>

#include "base/json.hpp"
#include "pop3/reader.hpp"

namespace corvelline::pop3 {

namespace {

// The top-level members of the file, by name or, in the array form, by
// place.
enum class Field { none, next, ids, seen, flagged, sizes, listed, other };

Field field_named(std::string_view name) {
  if (name == "next") return Field::next;
  if (name == "ids") return Field::ids;
  if (name == "seen") return Field::seen;
  if (name == "flagged") return Field::flagged;
  if (name == "sizes") return Field::sizes;
  if (name == "listed") return Field::listed;
  return Field::other;
}

// The four members every file has, as bits.
unsigned required_bit(Field f) {
  switch (f) {
    case Field::next: return 1;
    case Field::ids: return 2;
    case Field::seen: return 4;
    case Field::flagged: return 8;
    default: return 0;
  }
}
constexpr unsigned all_required = 0xF;

// A local id written as a member name: decimal, no sign.
std::optional<uint32_t> local_named(std::string_view name) {
  if (name.starts_with('+')) return std::nullopt;
  return parse_u32(name);
}

// A header mark as written: 16 hex digits.
std::optional<uint64_t> mark_from(std::string_view text) {
  uint64_t v = 0;
  if (text.size() != 16) return std::nullopt;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Reads the state file's JSON as the parser meets it (nlohmann's SAX
// interface), straight into a `State`: no tree is built and every member
// goes into a hash map, so the time is linear in the text. (A tree of
// `Json`, whose objects search their keys one by one on each insert, took
// seconds for a maildrop of 50,000 messages.)
//
// The rules are the file's: `next`, `ids`, `seen` and `flagged` once each;
// in `ids` a repeated name takes its last value; a value of the wrong type or
// beyond 32 bits makes the file unreadable, except in `sizes` and `listed`,
// which are then dropped alone; other members are passed over, however deep.
class StateReader {
 public:
  // The state read, once the parse succeeded; none when a member is missing.
  std::optional<State> result() {
    if (array_form_ ? place_ < 4 : found_ != all_required) return std::nullopt;
    if (sizes_damaged_) state_.sizes.clear();
    if (listed_damaged_) state_.listed.clear();
    return std::move(state_);
  }

  bool null() { return value(Scalar{}); }
  bool boolean(bool) { return value(Scalar{}); }
  bool number_integer(Json::number_integer_t v) {
    return value(Scalar{v < 0 ? std::nullopt : std::optional<uint64_t>(uint64_t(v)), nullptr});
  }
  bool number_unsigned(Json::number_unsigned_t v) { return value(Scalar{uint64_t(v), nullptr}); }
  bool number_float(Json::number_float_t, const std::string&) { return value(Scalar{}); }
  bool string(std::string& v) { return value(Scalar{std::nullopt, &v}); }
  bool binary(Json::binary_t&) { return value(Scalar{}); }

  bool key(std::string& k) {
    if (depth_ == 1) {
      field_ = field_named(k);
      if (const unsigned bit = required_bit(field_)) {
        if (found_ & bit) return false;
        found_ |= bit;
      } else if (field_ == Field::sizes) {  // of two, the last counts
        state_.sizes.clear();
        sizes_damaged_ = false;
      } else if (field_ == Field::listed) {
        state_.listed.clear();
        listed_damaged_ = false;
      }
    } else if (depth_ == 2) {
      member_ = std::move(k);
    }
    return true;
  }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // A value that is no object or array: a number without sign or fraction,
  // a text, or something else.
  struct Scalar {
    std::optional<uint64_t> number;
    const std::string* text = nullptr;

    std::optional<uint32_t> u32() const {
      if (!number || *number > 0xFFFFFFFFull) return std::nullopt;
      return uint32_t(*number);
    }
  };

  // Marks the optional member being read as damaged; false for the others,
  // whose damage makes the file unreadable.
  bool damaged() {
    if (field_ == Field::sizes) sizes_damaged_ = true;
    else if (field_ == Field::listed) listed_damaged_ = true;
    else return field_ == Field::other;
    return true;
  }

  // In the array form, a top-level value's member is the one of its place.
  bool top_value() {
    if (!array_form_) return true;
    static constexpr Field order[] = {Field::next, Field::ids, Field::seen, Field::flagged, Field::sizes};
    if (place_ >= std::size(order)) return false;
    field_ = order[place_++];
    return true;
  }

  bool value(const Scalar& v) {
    if (depth_ == 0) return false;
    if (depth_ == 1) {
      if (!top_value()) return false;
      if (field_ != Field::next) return damaged();
      if (!v.u32()) return false;
      state_.next = *v.u32();
      return true;
    }
    if (depth_ == 2) {
      switch (field_) {
        case Field::ids:
          if (!v.u32()) return false;
          state_.ids[member_] = *v.u32();
          return true;
        case Field::seen:
        case Field::flagged:
          if (!v.u32()) return false;
          (field_ == Field::seen ? state_.seen : state_.flagged).insert(*v.u32());
          return true;
        case Field::sizes:
          if (auto local = local_named(member_); local && v.u32()) {
            state_.sizes[*local] = *v.u32();
            return true;
          }
          return damaged();
        default: return damaged();
      }
    }
    // An entry of `listed`: [message number, "mark"].
    if (depth_ == 3 && field_ == Field::listed) {
      if (entry_place_ == 0 && v.u32()) {
        entry_.number = *v.u32();
      } else if (auto mark = entry_place_ == 1 && v.text ? mark_from(*v.text) : std::nullopt) {
        entry_.mark = *mark;
      } else {
        return damaged();
      }
      ++entry_place_;
      return true;
    }
    return damaged();
  }

  bool open(bool object) {
    ++depth_;
    if (depth_ == 1) {
      array_form_ = !object;
      return true;
    }
    if (depth_ == 2) {
      if (!top_value()) return false;
      switch (field_) {
        case Field::ids:
        case Field::sizes:
        case Field::listed: return object || damaged();
        case Field::seen:
        case Field::flagged: return !object || damaged();
        default: return damaged();
      }
    }
    if (depth_ == 3 && field_ == Field::listed && !object) {
      entry_place_ = 0;
      return true;
    }
    return damaged();
  }

  bool close() {
    if (depth_-- == 3 && field_ == Field::listed && !listed_damaged_) {
      auto local = local_named(member_);
      if (local && entry_place_ == 2)
        state_.listed[*local] = entry_;
      else
        listed_damaged_ = true;
    }
    return true;
  }

  State state_;
  size_t depth_ = 0;
  bool array_form_ = false;
  size_t place_ = 0;  // the next place in the array form
  unsigned found_ = 0;
  Field field_ = Field::none;
  std::string member_;  // the name of the member being read at depth 2
  Listed entry_;        // the entry of `listed` being read
  size_t entry_place_ = 0;
  bool sizes_damaged_ = false;
  bool listed_damaged_ = false;
};

// Appends `s` as a JSON string: as it is, quoted, when no byte of it needs
// escaping (keys nearly always), else as the JSON writer escapes it.
void put_string(std::string& out, std::string_view s) {
  if (std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; })) {
    out += '"';
    out += s;
    out += '"';
  } else {
    out += dump(Json(s));
  }
}

void put_number(std::string& out, uint64_t n) {
  char digits[20];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

// Appends `"name":` and then, by `put`, each of `items` with commas between,
// the whole in `open` and `close`.
template <class Items, class Put>
void put_member(std::string& out, std::string_view name, char open, const Items& items, Put&& put, char close) {
  out += '"';
  out += name;
  out += "\":";
  out += open;
  bool first = true;
  for (const auto& item : items) {
    if (!std::exchange(first, false)) out += ',';
    put(item);
  }
  out += close;
}

}  // namespace

std::string state_text(const State& s) {
  std::string out;
  out.reserve(64 + s.ids.size() * 32 + (s.seen.size() + s.flagged.size()) * 8 + s.sizes.size() * 20 +
              s.listed.size() * 40);
  out += "{\"next\":";
  put_number(out, s.next);
  out += ',';
  put_member(out, "ids", '{', s.ids, [&](const auto& id) {
    put_string(out, id.first);
    out += ':';
    put_number(out, id.second);
  }, '}');
  out += ',';
  put_member(out, "seen", '[', s.seen, [&](uint32_t id) { put_number(out, id); }, ']');
  out += ',';
  put_member(out, "flagged", '[', s.flagged, [&](uint32_t id) { put_number(out, id); }, ']');
  if (!s.sizes.empty()) {
    out += ',';
    put_member(out, "sizes", '{', s.sizes, [&](const auto& size) {
      out += '"';
      put_number(out, size.first);
      out += "\":";
      put_number(out, size.second);
    }, '}');
  }
  if (!s.listed.empty()) {
    out += ',';
    put_member(out, "listed", '{', s.listed, [&](const auto& listed) {
      out += '"';
      put_number(out, listed.first);
      out += "\":[";
      put_number(out, listed.second.number);
      char mark[24];
      std::snprintf(mark, sizeof mark, ",\"%016llX\"]", static_cast<unsigned long long>(listed.second.mark));
      out += mark;
    }, '}');
  }
  out += '}';
  return out;
}

std::optional<State> state_from_text(std::string_view text) {
  StateReader reader;
  if (!Json::sax_parse(text.begin(), text.end(), &reader)) return std::nullopt;
  return reader.result();
}

}  // namespace corvelline::pop3
