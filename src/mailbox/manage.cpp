#include "accounts/store.hpp"
#include "base/error.hpp"
#include "imap/folder.hpp"
#include "imap/pool.hpp"
#include "imap/session.hpp"
#include "mailbox/mailbox.hpp"

namespace corvelline::mailbox {

namespace {

// A signed-in session for an IMAP account; POP3 accounts are refused.
imap::Session imap_only(imap::Pool& pool, const std::string& id) {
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

void create_folder(imap::Pool& pool, const std::string& id, const std::string& name) {
  imap::Session session = imap_only(pool, id);
  const std::string mailbox = imap::own_folder(session.namespaces(), name);
  with_context("the server would not create that folder", [&] { session.create(mailbox); });
  ignoring([&] { session.subscribe(mailbox); });
  pool.give_back(id, std::move(session));
}

void rename_folder(imap::Pool& pool, const std::string& id, const std::string& from, const std::string& to) {
  imap::Session session = imap_only(pool, id);
  const std::string mailbox = imap::own_folder(session.namespaces(), to);
  with_context("the server would not rename that folder", [&] { session.rename(from, mailbox); });
  ignoring([&] { session.unsubscribe(from); });
  ignoring([&] { session.subscribe(mailbox); });
  pool.give_back(id, std::move(session));
}

void delete_folder(imap::Pool& pool, const std::string& id, const std::string& name) {
  imap::Session session = imap_only(pool, id);
  ignoring([&] { session.select("INBOX"); });
  ignoring([&] { session.unsubscribe(name); });
  with_context("the server would not delete that folder", [&] { session.remove(name); });
  pool.give_back(id, std::move(session));
}

}  // namespace corvelline::mailbox
