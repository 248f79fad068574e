#include "schedule/disposal.hpp"

#include <algorithm>
#include <iterator>

#include "base/error.hpp"
#include "base/text.hpp"
#include "imap/move.hpp"
#include "imap/remove.hpp"
#include "imap/session.hpp"
#include "imap/uids.hpp"
#include "parse/summary.hpp"

namespace corvelline::schedule {

std::string flag_list(const std::vector<std::string>& flags) {
  std::string out;
  for (const auto& f : flags) out += (out.empty() ? "" : " ") + f;
  return "(" + out + ")";
}

std::string copy_flags(const std::vector<std::string>& flags, std::string_view added) {
  const auto ours = [](const std::string& f) {
    const auto is = [&](std::string_view mark) { return text::iequals_ascii(f, mark); };
    return !claims({f}).empty() || is("\\Deleted") || is("\\Recent") || is(parse::held_keyword) ||
           is(parse::sending_keyword) || std::any_of(std::begin(parse::cut_keywords), std::end(parse::cut_keywords), is);
  };
  std::vector<std::string> out;
  for (const auto& f : flags)
    if (!ours(f)) out.push_back(f);
  if (!added.empty()) out.emplace_back(added);
  return flag_list(out);
}

void take_off(const Pass& pass, uint32_t uid, const std::vector<std::string>& flags) {
  if (!flags.empty()) store_surely(pass, uid, "-FLAGS.SILENT " + flag_list(flags));
}

Disposal::Disposal(const Pass& pass, const std::vector<imap::Folder>& folders) : pass_(pass) {
  const imap::Folder* trash = imap::find_role(folders, "trash");
  if (trash && trash->name != pass.folder) trash_ = trash->name;
}

bool Disposal::all_mail(imap::Session& s) {
  if (!all_mail_) {
    // Asked once, and only when something is to go.
    bool found = false;
    for (const auto& l : s.list("", "*"))
      if (imap::has(l.attributes, "\\All")) found = true;
    all_mail_ = found;
  }
  return *all_mail_;
}

void Disposal::remove(uint32_t uid) {
  const std::string set = std::to_string(uid);
  // On the pass's session as it is now, which a long delivery may have
  // left idle until the server dropped it.
  surely(pass_, [&](imap::Session& s, bool again) {
    if (!trash_ || !all_mail(s)) {
      s.uid_store(set, "+FLAGS.SILENT (\\Deleted)");
      marked_ = true;
      return;
    }
    moved_ = true;
    // A move whose answer was lost may have moved it.
    if (again && s.uid_fetch(set, "(UID)").empty()) return;
    const std::string copies = imap::move(s, set, *trash_);
    if (!copies.empty()) copies_.push_back(copies);
  });
}

void Disposal::finish() {
  imap::Session& s = pass_.session;
  if (marked_) {
    try {
      s.expunge();
    } catch (const Error& e) {
      if (!imap::is_refusal(e)) throw;
    }
    marked_ = false;
  }
  if (!moved_) return;
  moved_ = false;
  s.select(*trash_);
  std::string set;
  for (const auto& c : copies_) set += (set.empty() ? "" : ",") + c;
  copies_.clear();
  if (set.empty()) {
    // The server names no copies: the stored forms of ours in the Trash are
    // the ones that bear our marks.
    std::vector<uint32_t> marked;
    for (std::string_view mark : {parse::sending_keyword, parse::held_keyword})
      for (uint32_t uid : s.uid_search("KEYWORD " + std::string(mark))) marked.push_back(uid);
    set = imap::uid_set(marked);
  }
  if (!set.empty()) {
    s.uid_store(set, "+FLAGS.SILENT (\\Deleted)");
    imap::expunge_marked(s, set);
  }
  s.select(pass_.folder);
}

}  // namespace corvelline::schedule
