#include "common/bench.hpp"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>

#include "accounts/store.hpp"
#include "commands/dispatch.hpp"
#include "rig.hpp"
#include "rig_util.hpp"

namespace bench {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int setting(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

long status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
  return -1;
}

long settle() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_kb("VmRSS:");
}

void die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

std::filesystem::path start(const std::string& name) {
  rig::trust_test_ca();
  rig::no_keyring();
  return rig::util::private_config("cvl-bench-" + name + "-");
}

void save_account(const rig::User& user, corvelline::accounts::Protocol protocol) {
  using namespace corvelline;
  accounts::Account a;
  a.id = "bench";
  a.email = user.name + "@example.org";
  a.username = user.name;
  a.protocol = protocol;
  a.imap_host = rig::host;
  a.imap_port = protocol == accounts::Protocol::pop3 ? rig::pop3_tls_port() : rig::imap_tls_port();
  a.incoming_security = accounts::Security::tls;
  a.smtp_host = rig::host;
  a.smtp_port = 1;
  accounts::upsert(a, user.password);
}

corvelline::Json call(corvelline::Dispatcher& dispatcher, const std::string& command, const corvelline::Json& args) {
  std::promise<corvelline::Answer> done;
  dispatcher.call(command, args, [&](corvelline::Answer answer) { done.set_value(std::move(answer)); });
  corvelline::Answer answer = done.get_future().get();
  if (!answer.ok) die(command + " failed: " + answer.error);
  return std::move(answer.value);
}

}  // namespace bench
