#include "imap/move.hpp"

#include "base/error.hpp"
#include "base/text.hpp"
#include "imap/remove.hpp"
#include "imap/session.hpp"

namespace corvelline::imap {

namespace {

// The UIDs of the copies that a COPY answer's code "COPYUID validity
// source-set target-set" names, or "".
std::string copies(const Condition& copied) {
  std::vector<std::string_view> words = text::words(copied.code);
  if (words.size() != 4 || !text::iequals_ascii(words[0], "COPYUID")) return "";
  for (char c : words[3])
    if (!(c >= '0' && c <= '9') && c != ':' && c != ',') return "";
  return std::string(words[3]);
}

// Removes from `target` the copies the COPY answer names; whether it could.
bool take_back(Session& session, const Condition& copied, const std::string& target) {
  const std::string set = copies(copied);
  if (set.empty()) return false;
  session.select(target);
  session.uid_store(set, "+FLAGS.SILENT (\\Deleted)");
  return expunge_marked(session, set).how == Removal::gone;
}

}  // namespace

std::string move(Session& session, const std::string& set, const std::string& target, bool* copying) {
  if (copying) *copying = false;
  const Mailbox* box = session.current();
  if (box && box->read_only) throw Error(std::string(read_only));
  if (session.supports("MOVE")) {
    try {
      return copies(session.uid_move(set, target));
    } catch (const Error& e) {
      if (!e.message().starts_with("bad response: ")) throw;
    }
  }
  if (box) check_removable(*box);
  if (copying) *copying = true;
  const Condition copied = session.uid_copy(set, target);
  std::string kept;
  try {
    session.uid_store(set, "+FLAGS.SILENT (\\Deleted)");
    const Removed removed = expunge_marked(session, set);
    if (removed.how != Removal::refused) return copies(copied);
    kept = removed.answer;
  } catch (const Error& e) {
    if (!is_refusal(e)) throw;
    kept = e.message();
  }
  Error failure(std::string(not_removed) + ": " + kept);
  bool taken_back = false;
  try {
    taken_back = take_back(session, copied, target);
  } catch (const Error& e) {
    if (!is_refusal(e)) throw;
  }
  if (!taken_back) throw Error(failure.message() + " - a copy was left in " + target);
  throw failure;
}

}  // namespace corvelline::imap
