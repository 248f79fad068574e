#include <algorithm>
#include <functional>
#include <optional>

#include "accounts/store.hpp"
#include "base/error.hpp"
#include "base/glib.hpp"
#include "base/text.hpp"
#include "imap/pool.hpp"
#include "imap/summarise.hpp"
#include "imap/uids.hpp"
#include "mailbox/mailbox.hpp"
#include "mailbox/selected.hpp"
#include "pop3/mailbox.hpp"

namespace corvelline::mailbox {

namespace {

// Each response becomes its row as soon as it is read (no UID, no row). A
// message marked \Deleted is on its way out (a move that would not expunge
// other messages leaves it so) and gives no row either. The UIDs of rows
// that need their message's structure go to `again` (imap::restructure).
std::function<void(imap::Fetch&)> into(std::vector<parse::Summary>& rows, std::vector<uint32_t>& again) {
  return [&rows, &again](imap::Fetch& f) {
    if (f.flags && imap::has(*f.flags, "\\Deleted")) return;
    if (auto row = imap::summarise(f)) {
      if (imap::needs_structure(f)) again.push_back(row->uid);
      rows.push_back(std::move(*row));
    }
  };
}

// The charsets a BADCHARSET code names, "BADCHARSET (US-ASCII "X")" (RFC
// 3501 §7.1); only names a command line can carry as an atom.
std::vector<std::string> named_charsets(std::string_view code) {
  std::vector<std::string> out;
  const size_t open = code.find('(');
  const size_t close = code.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return out;
  for (std::string_view w : text::words(code.substr(open + 1, close - open - 1))) {
    if (w.size() >= 2 && w.front() == '"' && w.back() == '"') w = w.substr(1, w.size() - 2);
    const bool atom = !w.empty() && std::all_of(w.begin(), w.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
             c == '.' || c == ':';
    });
    if (atom) out.emplace_back(w);
  }
  return out;
}

// `utf8` in `charset`, or nothing when iconv does not know the charset or
// it cannot hold every character.
std::optional<std::string> converted(const std::string& utf8, const std::string& charset) {
  gsize written = 0;
  glib::CharsPtr out(g_convert(utf8.data(), gssize(utf8.size()), charset.c_str(), "UTF-8", nullptr, &written, nullptr));
  if (!out) return std::nullopt;
  return std::string(out.get(), written);
}

// The UIDs of the messages of the selected folder whose text holds
// `query`: UID SEARCH CHARSET UTF-8 TEXT. A server that answers BADCHARSET
// is asked again: without CHARSET for an ASCII query, else in the first
// charset it names that holds every character (the query as a literal). A
// refusal is thrown, so that a failed search never reads as one that found
// nothing.
std::vector<uint32_t> found(imap::Session& session, const std::string& query) {
  imap::Session::Reply reply = session.run("UID SEARCH CHARSET UTF-8 TEXT \"" + query + "\"");
  const imap::Condition first = reply.done;
  if (first.status != imap::Condition::Status::ok && imap::code_arguments(first.code, "BADCHARSET")) {
    bool asked = false;
    if (text::is_ascii(query)) {
      reply = session.run("UID SEARCH TEXT \"" + query + "\"");
      asked = true;
    } else {
      for (const std::string& charset : named_charsets(first.code)) {
        if (text::iequals_ascii(charset, "UTF-8")) continue;
        if (auto bytes = converted(query, charset)) {
          reply = session.run("UID SEARCH CHARSET " + charset + " TEXT", *bytes);
          asked = true;
          break;
        }
      }
    }
    if (!asked) with_context("the server cannot search for these characters", [&] { imap::refused(first); });
  }
  if (reply.done.status != imap::Condition::Status::ok) imap::refused(reply.done);
  std::vector<uint32_t> uids;
  for (const auto& r : reply.data)
    if (auto* s = std::get_if<imap::Search>(&r)) uids.insert(uids.end(), s->numbers.begin(), s->numbers.end());
  return uids;
}

void newest_first(std::vector<parse::Summary>& rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const parse::Summary& a, const parse::Summary& b) { return a.uid > b.uid; });
}

}  // namespace

Window window(imap::Pool& pool, const std::string& id, const std::string& folder, uint32_t before, uint32_t limit,
              std::optional<uint32_t> below) {
  const accounts::Account account = accounts::get(id);
  if (account.protocol == accounts::Protocol::pop3) {
    pop3::Window w = pop3::messages(account, before, limit, below);
    std::reverse(w.rows.begin(), w.rows.end());
    return {std::move(w.rows), w.total, w.next};
  }
  auto [session, mailbox] = select_to_list(pool, id, folder);
  const uint32_t exists = mailbox.exists;
  std::optional<std::pair<uint32_t, uint32_t>> range;
  if (!below) {
    range = imap::window(exists, before, limit);
  } else if (*below > 1) {
    // Sequence numbers run with uids, so the messages from `below` on are
    // the newest ones, and the window ends before the first of them. The
    // top of the range is a number, not "*", which would also take the
    // newest message when every uid is below.
    uint32_t first = exists + 1;
    for (const auto& r : session.call("SEARCH UID " + std::to_string(*below) + ":4294967295").data)
      if (auto* found = std::get_if<imap::Search>(&r))
        for (uint32_t n : found->numbers) first = std::min(first, n);
    range = imap::window(first - 1, 0, limit);
  }
  if (!range) {
    pool.give_back(id, std::move(session));
    return {{}, exists, std::nullopt};
  }
  const std::string set = std::to_string(range->first) + ":" + std::to_string(range->second);
  Window out;
  out.total = exists;
  out.items.reserve(std::min<uint32_t>(range->second - range->first + 1, 1000));
  std::vector<uint32_t> again;
  const auto row = into(out.items, again);
  std::optional<uint32_t> oldest;
  session.fetch_each(set, imap::row_items, [&](imap::Fetch& f) {
    if (f.uid && (!oldest || *f.uid < *oldest)) oldest = f.uid;
    row(f);
  });
  imap::restructure(session, again, out.items);
  pool.give_back(id, std::move(session));
  if (range->first > 1) out.next = oldest;
  newest_first(out.items);
  return out;
}

std::pair<std::vector<parse::Summary>, uint32_t> messages(imap::Pool& pool, const std::string& id,
                                                          const std::string& folder, uint32_t before,
                                                          uint32_t limit) {
  Window w = window(pool, id, folder, before, limit);
  return {std::move(w.items), w.total};
}

std::vector<parse::Summary> search(imap::Pool& pool, const std::string& id, const std::string& folder,
                                   const std::string& query) {
  constexpr size_t keep = 100;
  const accounts::Account account = accounts::get(id);
  if (account.protocol == accounts::Protocol::pop3) return pop3::search(account, query);
  imap::Session session = select_to_list(pool, id, folder).session;
  std::string cleaned;
  cleaned.reserve(query.size());
  for (char c : query)
    if (c != '\\' && c != '"' && c != '\r' && c != '\n' && c != '\0') cleaned.push_back(c);
  std::vector<uint32_t> uids = found(session, cleaned);
  std::sort(uids.begin(), uids.end(), std::greater<>());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  if (uids.size() > keep) uids.resize(keep);
  if (uids.empty()) {
    pool.give_back(id, std::move(session));
    return {};
  }
  std::vector<parse::Summary> list;
  list.reserve(uids.size());
  std::vector<uint32_t> again;
  session.uid_fetch_each(imap::uid_set(uids), imap::row_items, into(list, again));
  imap::restructure(session, again, list);
  pool.give_back(id, std::move(session));
  newest_first(list);
  return list;
}

}  // namespace corvelline::mailbox
