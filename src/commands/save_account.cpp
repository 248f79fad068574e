#include "accounts/store.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "commands/commands.hpp"
#include "commands/records.hpp"
#include "imap/pool.hpp"
#include "mailbox/check.hpp"
#include "mailbox/mailbox.hpp"

namespace corvelline::commands {

namespace {

std::string trimmed(const std::string& s) { return std::string(text::trim(s)); }

// The account's sessions go, so that the next command signs in with the
// saved settings, and so do the messages kept for its attachments. When its
// mail is now elsewhere (`accounts::same_mailbox`), what its folders were
// listed with goes too: the folders of the same names there are others.
// Rows listed before are refused by their `where`.
void forget(imap::Pool& pool, const std::string& id, bool moved) {
  pool.forget(id);
  mailbox::forget_kept(id);
  if (moved) pool.listed().forget(id);
}

}  // namespace

Json save_account(const Args& args, imap::Pool& pool) {
  auto input = args.required<AccountInput>("input");
  auto password = args.required<std::string>("password");

  accounts::Account a;
  a.email = trimmed(input.email);
  // An empty address would give an empty id, which names no account file.
  if (a.email.empty()) throw Error("enter the e-mail address");
  // A new account gets its id when it is written; until then the id it
  // would get now names the password saved for it, if any.
  const bool is_new = !input.id || input.id->empty();
  a.id = is_new ? accounts::new_id(a.email) : *input.id;
  accounts::check_id(a.id);
  a.name = trimmed(input.name);
  a.username = trimmed(input.username);
  if (a.username.empty()) a.username = a.email;
  a.protocol = input.protocol;
  a.imap_host = trimmed(input.imap_host);
  a.imap_port = input.imap_port;
  a.incoming_security = input.incoming_security;
  a.smtp_host = trimmed(input.smtp_host);
  a.smtp_port = input.smtp_port;
  a.smtp_security = input.smtp_security;
  a.accept_invalid_certs = input.accept_invalid_certs;
  a.signature = input.signature;

  if (a.imap_host.empty() || a.smtp_host.empty()) throw Error("enter the incoming and outgoing (SMTP) server names");
  // An edit of an account that is removed while this runs must not bring
  // it back without its password; an id that names no saved account from
  // the start is saved as given.
  const bool existed = !is_new && accounts::is_saved(a.id);
  const std::string tested = password.empty() ? accounts::password(a.id) : password;
  mailbox::check(a, tested);
  if (is_new) {
    // The password that passed the test goes with whichever id is chosen.
    a = accounts::add(a, tested);
    forget(pool, a.id, true);
    return accounts::to_json(a);
  }
  bool moved = true;
  if (existed) {
    try {
      moved = !accounts::same_mailbox(accounts::get(a.id), a);
    } catch (const Error&) {  // removed meanwhile: `upsert` says so
    }
  }
  forget(pool, a.id, moved);
  accounts::upsert(a, password, existed ? accounts::Missing::fail : accounts::Missing::add);
  return accounts::to_json(a);
}

}  // namespace corvelline::commands
