#include "imap/store.hpp"

namespace corvelline::imap {

std::optional<std::vector<std::string>> store_shown(Session& session, uint32_t uid, std::string_view items) {
  const std::string set = std::to_string(uid);
  const auto [store_tag, fetch_tag] =
      session.send_pair("UID STORE " + set + " " + std::string(items), "UID FETCH " + set + " (UID FLAGS)");
  Session::Reply stored = session.answer(store_tag);
  Session::Reply fetched = session.answer(fetch_tag);
  if (stored.done.status != Condition::Status::ok) refused(stored.done);
  // A server may answer the FETCH while the STORE is still under way, so
  // its data can come before the STORE's answer; the last word counts.
  std::optional<std::vector<std::string>> shown;
  for (auto* reply : {&stored, &fetched})
    for (auto& r : reply->data)
      if (auto* f = std::get_if<Fetch>(&r); f && f->uid == uid && f->flags) shown = std::move(*f->flags);
  return shown;
}

}  // namespace corvelline::imap
