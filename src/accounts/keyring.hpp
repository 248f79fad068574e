// One entry of the freedesktop Secret Service per (service, user) pair,
// through libsecret.
//
// Items carry the attributes "service" and "username" (schema
// "org.freedesktop.Secret.Generic", matched by attributes only) and live in
// the default collection. The calls of the process reach the store one at a
// time, each waiting for the one before to be answered. Failures throw
// `Error` with one of:
//   "No matching entry found in secure storage"
//   "Couldn't access platform secure storage: {}"  (no bus, no service, locked)
//   "Platform secure storage failure: {}"
//   "Data is not UTF-8 encoded"
#pragma once

#include <string>

namespace corvelline::accounts::keyring {

// Creates or replaces the pair's secret.
void set(const std::string& service, const std::string& user, const std::string& secret);

// The pair's secret as UTF-8 text, unchanged.
std::string get(const std::string& service, const std::string& user);

// Deletes the pair's secret; fails when there was none.
void remove(const std::string& service, const std::string& user);

}  // namespace corvelline::accounts::keyring
