#include "accounts/store.hpp"
#include "base/error.hpp"
#include "imap/pool.hpp"

namespace corvelline::imap {

namespace {

// A signed-in session for an IMAP account; POP3 accounts are refused.
Session imap_only(Pool& pool, const std::string& id) {
  if (accounts::get(id).protocol == accounts::Protocol::pop3) throw Error(std::string(only_inbox));
  return pool.take(id);
}

// Runs a step whose failure changes nothing.
template <class F>
void ignoring(F&& step) {
  try {
    step();
  } catch (const Error&) {
  }
}

}  // namespace

void Pool::create_folder(const std::string& id, const std::string& name) {
  Session session = imap_only(*this, id);
  with_context("the server would not create that folder", [&] { session.create(name); });
  ignoring([&] { session.subscribe(name); });
  give_back(id, std::move(session));
}

void Pool::rename_folder(const std::string& id, const std::string& from, const std::string& to) {
  Session session = imap_only(*this, id);
  with_context("the server would not rename that folder", [&] { session.rename(from, to); });
  ignoring([&] { session.unsubscribe(from); });
  ignoring([&] { session.subscribe(to); });
  give_back(id, std::move(session));
}

void Pool::delete_folder(const std::string& id, const std::string& name) {
  Session session = imap_only(*this, id);
  ignoring([&] { session.select("INBOX"); });
  ignoring([&] { session.unsubscribe(name); });
  with_context("the server would not delete that folder", [&] { session.remove(name); });
  give_back(id, std::move(session));
}

}  // namespace corvelline::imap
