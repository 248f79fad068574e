#include <algorithm>
#include <array>
#include <utility>

#include "base/error.hpp"
#include "base/text.hpp"
#include "imap/folder.hpp"
#include "imap/quote.hpp"
#include "imap/session.hpp"

namespace corvelline::imap {

namespace {

struct Named {
  std::string_view name;
  std::string_view role;
};

constexpr std::array<Named, 5> special_use_roles{{
    {"\\Archive", "archive"},
    {"\\Drafts", "drafts"},
    {"\\Junk", "junk"},
    {"\\Sent", "sent"},
    {"\\Trash", "trash"},
}};

constexpr std::array<Named, 22> role_names{{
    {"inbox", "inbox"},
    {"sent", "sent"},
    {"sent mail", "sent"},
    {"sent items", "sent"},
    {"sent messages", "sent"},
    {"draft", "drafts"},
    {"drafts", "drafts"},
    {"junk", "junk"},
    {"spam", "junk"},
    {"bulk mail", "junk"},
    {"junk email", "junk"},
    {"junk e-mail", "junk"},
    {"trash", "trash"},
    {"bin", "trash"},
    {"deleted", "trash"},
    {"deleted items", "trash"},
    {"deleted messages", "trash"},
    {"archive", "archive"},
    {"archives", "archive"},
    {"all mail", "archive"},
    {"scheduled", "scheduled"},
    {"snoozed", "snoozed"},
}};

// The folders made when their role is missing, in this order.
constexpr std::array<Named, 5> special_folders{{
    {"Junk", "junk"},
    {"Trash", "trash"},
    {"Archive", "archive"},
    {"Scheduled", "scheduled"},
    {"Snoozed", "snoozed"},
}};

int rank(std::string_view role) {
  constexpr std::array<std::string_view, 8> order{"inbox", "snoozed", "drafts", "scheduled",
                                                  "sent",  "archive", "junk",   "trash"};
  for (size_t i = 0; i < order.size(); ++i)
    if (order[i] == role) return int(i);
  return 9;
}

std::optional<std::string_view> attribute_role(const std::vector<std::string>& attributes) {
  for (const auto& a : attributes)
    for (const auto& s : special_use_roles)
      if (text::iequals_ascii(a, s.name)) return s.role;
  return std::nullopt;
}

uint32_t depth(std::string_view name, std::string_view delimiter) {
  if (delimiter.empty()) return 0;
  uint32_t n = 0;
  for (size_t at = name.find(delimiter); at != std::string_view::npos; at = name.find(delimiter, at + delimiter.size()))
    ++n;
  return n;
}

bool has_role(const std::vector<Folder>& folders, std::string_view role) {
  return std::any_of(folders.begin(), folders.end(), [&](const Folder& f) { return f.role == role; });
}

}  // namespace

Listing list_with_special(Session& session) {
  Listing listing = list(session);
  bool created = false;
  for (const auto& special : special_folders) {
    if (has_role(listing.folders, special.role)) continue;
    try {
      session.create(special.name);
    } catch (const Error&) {
      continue;
    }
    created = true;
    try {
      session.subscribe(special.name);
    } catch (const Error&) {
    }
  }
  if (created) listing = list(session);
  return listing;
}

Json to_json(const Folder& f) { return Json{{"name", f.name}, {"role", f.role}, {"delimiter", f.delimiter}}; }

std::string role(std::string_view name, const std::vector<std::string>& attributes) {
  if (auto r = attribute_role(attributes)) return std::string(*r);
  const std::string lowered = text::lower(name);
  const size_t cut = lowered.find_last_of("/.");
  const std::string_view last = cut == std::string::npos ? std::string_view(lowered)
                                                         : std::string_view(lowered).substr(cut + 1);
  if (last.empty()) return "";
  for (const auto& r : role_names)
    if (r.name == last) return std::string(r.role);
  return "";
}

Listing list(Session& session) {
  Session::Reply reply = session.run("LIST " + quote("") + " *");
  Listing out;
  if (reply.done.status != Condition::Status::ok) out.refusal = std::move(reply.done);
  for (auto& r : reply.data) {
    auto* l = std::get_if<List>(&r);
    if (!l) continue;
    if (std::any_of(l->attributes.begin(), l->attributes.end(),
                    [](const std::string& a) { return text::iequals_ascii(a, "\\Noselect"); }))
      continue;
    Folder f;
    f.special_use = attribute_role(l->attributes).has_value();
    f.role = role(l->name, l->attributes);
    f.depth = depth(l->name, l->delimiter);
    f.delimiter = l->delimiter.empty() ? "/" : l->delimiter;
    f.name = std::move(l->name);
    out.folders.push_back(std::move(f));
  }
  return out;
}

void sort(std::vector<Folder>& folders) {
  std::vector<std::pair<int, std::string>> keys;
  keys.reserve(folders.size());
  for (const auto& f : folders) keys.emplace_back(rank(f.role), text::lower(f.name));
  std::vector<size_t> order(folders.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // std::string compares as unsigned bytes: UTF-8 order, a proper prefix first.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  std::vector<Folder> sorted;
  sorted.reserve(folders.size());
  for (size_t i : order) sorted.push_back(std::move(folders[i]));
  folders = std::move(sorted);
}

const Folder* find_role(const std::vector<Folder>& folders, std::string_view role) {
  const Folder* best = nullptr;
  for (const auto& f : folders) {
    if (f.role != role) continue;
    if (f.special_use) return &f;
    if (!best || f.depth < best->depth) best = &f;
  }
  return best;
}

}  // namespace corvelline::imap
