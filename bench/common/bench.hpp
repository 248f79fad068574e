// What the benchmarks on the rig share: timing, settings, a configuration
// folder of their own, the account they use and calls through the
// dispatcher.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "accounts/account.hpp"
#include "base/json.hpp"

namespace rig {
struct User;
}
namespace corvelline {
class Dispatcher;
}

namespace bench {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d);
double median(std::vector<double> v);

// The whole number in the environment variable `name` when it is above 0,
// else `fallback`.
int setting(const char* name, int fallback);

// The field `key` of /proc/self/status ("VmRSS:", "VmHWM:"), in kB; -1
// when it is not there.
long status_kb(const char* key);

// Gives back to the system what was freed and makes the current resident
// size the peak (VmHWM); the resident size then, in kB.
long settle();

// Prints `what` and ends the benchmark.
[[noreturn]] void die(const std::string& what);

// Trusts the rig's certificates, keeps the keyring out and gives the
// benchmark a configuration folder of its own (`rig::util::private_config`),
// which it returns.
std::filesystem::path start(const std::string& name);

// Saves the account "bench" of `user` on the rig's Dovecot over TLS, with
// the IMAP or the POP3 port.
void save_account(const rig::User& user, corvelline::accounts::Protocol protocol);

// The answer of `command` called through `dispatcher` with `args`, waited
// for; a failure ends the benchmark.
corvelline::Json call(corvelline::Dispatcher& dispatcher, const std::string& command, const corvelline::Json& args);

}  // namespace bench
