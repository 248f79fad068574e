#include "accounts/store.hpp"
#include "base/error.hpp"
#include "imap/pool.hpp"
#include "imap/remove.hpp"
#include "imap/store.hpp"
#include "mailbox/mailbox.hpp"
#include "mailbox/selected.hpp"
#include "pop3/mailbox.hpp"

namespace corvelline::mailbox {

namespace {
constexpr std::string_view not_kept = "the server does not keep this flag in this folder";
}  // namespace

void set_flag(imap::Pool& pool, const std::string& id, const std::string& folder, uint32_t uid,
              const std::string& flag, bool on) {
  const accounts::Account account = accounts::get(id);
  if (account.protocol == accounts::Protocol::pop3) return pop3::set_flag(account, uid, flag, on);
  auto [session, box] = select_for_uid(pool, id, folder);
  // Such a STORE is answered OK and changes nothing; the session stays good.
  if (box.read_only || !imap::keeps(box, flag)) {
    pool.give_back(id, std::move(session));
    throw Error(box.read_only ? std::string(imap::read_only) : std::string(not_kept));
  }
  const auto shown =
      imap::store_shown(session, uid, std::string(on ? "+FLAGS.SILENT (" : "-FLAGS.SILENT (") + flag + ")");
  pool.give_back(id, std::move(session));
  if (!shown) throw Error(std::string(imap::message_gone));
  if (imap::has(*shown, flag) != on) throw Error(std::string(not_kept));
}

}  // namespace corvelline::mailbox
