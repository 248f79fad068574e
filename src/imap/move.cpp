#include "imap/move.hpp"

#include "base/error.hpp"
#include "imap/quote.hpp"
#include "imap/remove.hpp"
#include "imap/store.hpp"
#include "imap/uids.hpp"

namespace corvelline::imap {

namespace {

// The copies of `set` that `reply` names (its untagged OK, RFC 6851 §4.3,
// or its answer), or "" when it names none or not all of them.
std::string named(const Session::Reply& reply, std::string_view set) {
  auto of = [&](const Condition& c) -> std::string {
    auto copied = copyuid(c.code);
    return copied && covers(copied->from, uid_ranges(set)) ? copied->to : "";
  };
  for (const auto& r : reply.data)
    if (auto* c = std::get_if<Condition>(&r))
      if (auto to = of(*c); !to.empty()) return to;
  return of(reply.done);
}

// Whether any message of `set` is in the selected folder.
bool held(Session& session, std::string_view set) { return !session.uid_search("UID " + std::string(set)).empty(); }

// A MOVE or COPY of `set`: `command`'s reply, and whether every message of
// `set` was there just before it: asked in the same write where the
// server will not name what it copied (`names`), else taken as so.
struct Attempt {
  Session::Reply reply;
  bool there = true;
};
Attempt attempt(Session& session, bool names, std::string_view set, const std::string& command) {
  if (names) return {session.run(command)};
  const auto [search_tag, command_tag] = session.send_pair("UID SEARCH UID " + std::string(set), command);
  Session::Reply search = session.answer(search_tag);
  Attempt out{session.answer(command_tag)};
  // The search may be answered while the command is under way.
  size_t found = 0;
  for (const auto* reply : {&search, &out.reply})
    for (const auto& r : reply->data)
      if (auto* s = std::get_if<Search>(&r)) found += s->numbers.size();
  uint64_t wanted = 0;
  for (const auto& r : uid_ranges(set)) wanted += uint64_t(r.second) - r.first + 1;
  // A refused search tells nothing; what follows the command decides.
  out.there = search.done.status != Condition::Status::ok || found >= wanted;
  return out;
}

// The failure of a MOVE or COPY that the server answered OK without
// naming the messages, where it names what it moves: they were not there,
// or it kept them.
[[noreturn]] void unnamed(Session& session, std::string_view set) {
  throw Error(std::string(held(session, set) ? not_moved : message_gone));
}

// Removes from `target` the copies the COPY answer names; whether it could.
bool take_back(Session& session, const std::string& copies, const std::string& target) {
  if (copies.empty()) return false;
  session.select(target);
  session.uid_store(copies, "+FLAGS.SILENT (\\Deleted)");
  return expunge_marked(session, copies).how == Removal::gone;
}

}  // namespace

std::string move(Session& session, const std::string& set, const std::string& target, bool* copying) {
  if (copying) *copying = false;
  const Mailbox* box = session.current();
  if (box && box->read_only) throw Error(std::string(read_only));
  const bool names = session.supports("UIDPLUS");
  if (session.supports("MOVE")) {
    Attempt moved = attempt(session, names, set, "UID MOVE " + set + " " + quote(target));
    if (moved.reply.done.status != Condition::Status::bad) {
      if (moved.reply.done.status != Condition::Status::ok) refused(moved.reply.done);
      if (std::string to = named(moved.reply, set); !to.empty()) return to;
      if (names) unnamed(session, set);
      if (!moved.there) throw Error(std::string(message_gone));
      if (held(session, set)) throw Error(std::string(not_moved));
      return "";
    }
  }
  if (box) check_removable(*box);
  const std::string command = "UID COPY " + set + " " + quote(target);
  if (copying) *copying = true;
  Attempt copy = attempt(session, names, set, command);
  if (copy.reply.done.status != Condition::Status::ok) refused(copy.reply.done);
  const std::string copies = named(copy.reply, set);
  if ((copies.empty() && names) || !copy.there) {
    if (copying) *copying = false;  // nothing was copied
    if (names) unnamed(session, set);
    throw Error(std::string(message_gone));
  }
  std::string kept;
  try {
    session.uid_store(set, "+FLAGS.SILENT (\\Deleted)");
    const Removed removed = expunge_marked(session, set);
    if (removed.how != Removal::refused) return copies;
    kept = removed.answer;
  } catch (const Error& e) {
    if (!is_refusal(e)) throw;
    kept = e.message();
  }
  Error failure(std::string(not_removed) + ": " + kept);
  bool taken_back = false;
  try {
    taken_back = take_back(session, copies, target);
  } catch (const Error& e) {
    if (!is_refusal(e)) throw;
  }
  if (!taken_back) throw Error(failure.message() + " - a copy was left in " + target);
  throw failure;
}

}  // namespace corvelline::imap
