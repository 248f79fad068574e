#include "schedule/disposal.hpp"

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
  std::vector<std::string> out;
  for (const auto& f : flags)
    if (!text::iequals_ascii(f, "\\Deleted") && !text::iequals_ascii(f, "\\Recent") && claims({f}).empty() &&
        !text::iequals_ascii(f, parse::held_keyword) && !text::iequals_ascii(f, parse::sending_keyword))
      out.push_back(f);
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

bool Disposal::all_mail() {
  if (!all_mail_) {
    all_mail_ = false;
    // Asked once, and only when something is to go.
    for (const auto& l : pass_.session.list("", "*"))
      if (imap::has(l.attributes, "\\All")) all_mail_ = true;
  }
  return *all_mail_;
}

void Disposal::remove(uint32_t uid) {
  const std::string set = std::to_string(uid);
  if (!trash_ || !all_mail()) {
    store_surely(pass_, uid, "+FLAGS.SILENT (\\Deleted)");
    marked_ = true;
    return;
  }
  surely(pass_, [&](imap::Session& s, bool again) {
    // A move whose answer was lost may have moved it.
    if (again && s.uid_fetch(set, "(UID)").empty()) return;
    const std::string copies = imap::move(s, set, *trash_);
    if (!copies.empty()) copies_.push_back(copies);
  });
  moved_ = true;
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
