// The in-app password change for the maker's own mail service: one HTTPS
// form POST to its password service.
#pragma once

#include <string>
#include <string_view>

#include "accounts/account.hpp"
#include "accounts/store.hpp"

namespace corvelline::password {

// The context of a failure to keep a new password that the service took.
inline constexpr std::string_view server_took_it = "the server has the new password but it could not be saved here";

// Asks the password service to change the account's password from `current`
// to `next` and, once it answered "OK", stores `next` with `accounts::upsert`.
// `next` is written where it is to be kept before the service is asked
// (`accounts::PendingPassword`), and put in force after the "OK" by steps
// that need no room on the disk.
// The request (fields `username`, the account's user name in lower case, then
// `curpass` and `newpass` as typed) is bounded by 30 seconds, follows no redirect and always checks the
// service's certificate and host name against the system's trust store (a
// host in Unicode by its A-labels).
// Throws, with the whole error text as the one message:
//   "the new password must be at least 10 characters" (counted in Unicode
//   scalar values; nothing is sent),
//   "could not reach the mail server: {}" (no status line and headers),
//   "too many attempts - wait a minute and try again" (status 429 or 503),
//   the reply after a leading "ERR ", or "the server refused the change"
//   when that is empty;
//   "could not save the password: {why}" (before the request: it could not
//   be written; nothing is sent);
//   `server_took_it` + ": " + the error of `accounts::upsert`, which is
//   given `missing` (`Missing::fail` keeps an account removed meanwhile
//   removed): the service has the new password, this computer the old one.
void change_ours(const accounts::Account& account, std::string_view current, std::string_view next,
                 accounts::Missing missing = accounts::Missing::add);

// The address of the password service: https, the service's host, path
// "/corvelline/password".
std::string service_url();

// Sends later changes to `url` instead; "" restores the service's address.
// Only tests, which run a service of their own on loopback, call this.
void set_service_url(std::string url);

}  // namespace corvelline::password
