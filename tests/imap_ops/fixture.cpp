#include "fixture.hpp"

#include <glib.h>
#include <stdlib.h>

#include <algorithm>
#include <future>
#include <thread>

#include "accounts/store.hpp"

namespace corvelline::testing {

namespace {

class GlibDirs : public ::testing::Environment {
 public:
  void SetUp() override { glib_root(); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(glib_root(), ec);
  }
};

[[maybe_unused]] auto* const glib_dirs = ::testing::AddGlobalTestEnvironment(new GlibDirs);

}  // namespace

const fs::path& glib_root() {
  static const fs::path root = [] {
    std::string tmpl = (fs::temp_directory_path() / "cvl-imapops-glib-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    fs::path r = tmpl;
    fs::create_directories(r / "home");
    setenv("HOME", (r / "home").c_str(), 1);
    g_get_home_dir();
    return r;
  }();
  return root;
}

void OpsTest::SetUp() {
  glib_root();
  rig::trust_test_ca();
  rig::no_keyring();
  std::string tmpl = (fs::temp_directory_path() / "cvl-imapops-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  config = tmpl;
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  user = rig::new_user();
}

void OpsTest::TearDown() {
  std::error_code ec;
  fs::remove_all(config, ec);
}

void OpsTest::save(const rig::User& u, uint16_t port) {
  accounts::Account a;
  a.id = id;
  a.email = u.name + "@example.org";
  a.username = u.name;
  a.imap_host = rig::host;
  a.imap_port = port ? port : rig::imap_tls_port();
  a.incoming_security = accounts::Security::tls;
  a.smtp_host = rig::host;
  a.smtp_port = rig::smtp_tls().port;
  accounts::upsert(a, u.password);
}

void OpsTest::save_pop3(const rig::User& u) {
  accounts::Account a;
  a.id = id;
  a.email = u.name + "@example.org";
  a.username = u.name;
  a.protocol = accounts::Protocol::pop3;
  a.imap_host = rig::host;
  a.imap_port = rig::pop3_tls_port();
  a.incoming_security = accounts::Security::tls;
  a.smtp_host = rig::host;
  a.smtp_port = rig::smtp_tls().port;
  accounts::upsert(a, u.password);
}

namespace {

Answer call(Dispatcher& d, const std::string& name, Json args) {
  std::promise<Answer> done;
  d.call(name, std::move(args), [&](Answer a) { done.set_value(std::move(a)); });
  return done.get_future().get();
}

}  // namespace

Json OpsTest::ok(const std::string& name, Json args) {
  Answer a = call(dispatcher, name, std::move(args));
  EXPECT_TRUE(a.ok) << name << ": " << a.error;
  return a.value;
}

std::string OpsTest::fails(const std::string& name, Json args) {
  Answer a = call(dispatcher, name, std::move(args));
  EXPECT_FALSE(a.ok) << name << " answered " << dump(a.value);
  return a.error;
}

std::string OpsTest::mail(const std::string& subject, const std::string& body) {
  return "From: Ann Example <ann@example.org>\r\nTo: bob@example.org\r\nSubject: " + subject +
         "\r\nDate: Mon, 2 Mar 2026 10:00:00 +0000\r\nMessage-ID: <" + std::to_string(std::hash<std::string>{}(subject)) +
         "@example.org>\r\n\r\n" + body;
}

std::vector<uint32_t> OpsTest::uids(const Json& rows) {
  std::vector<uint32_t> out;
  for (const auto& r : rows) out.push_back(r.at("uid").get<uint32_t>());
  return out;
}

std::vector<std::string> OpsTest::names(const Json& folders) {
  std::vector<std::string> out;
  for (const auto& f : folders) out.push_back(f.at("name").get<std::string>());
  return out;
}

std::vector<std::pair<std::string, std::string>> OpsTest::listed() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& f : ok("folders", {{"account", id}})) out.emplace_back(f.at("name"), f.at("role"));
  return out;
}

std::vector<std::string> OpsTest::subjects(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& m : rig::messages(user, folder)) {
    const size_t at = m.bytes.find("Subject: ") + 9;
    out.push_back(m.bytes.substr(at, m.bytes.find("\r\n", at) - at));
  }
  return out;
}

bool OpsTest::has(const std::vector<std::string>& flags, const std::string& flag) {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

size_t OpsTest::count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

int OpsTest::settle(int n) {
  int now = rig::connections(user);
  for (int i = 0; i < 200 && now != n; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    now = rig::connections(user);
  }
  return now;
}

std::string OpsTest::recorded() {
  rig::kick(user);
  settle(0);
  return rig::recorded_commands(user);
}

}  // namespace corvelline::testing
