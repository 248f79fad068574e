// Commands run through the real dispatcher, against the rig's servers, with
// a configuration folder of their own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "accounts/store.hpp"
#include "commands/dispatch.hpp"
#include "imap/pool.hpp"
#include "password/change.hpp"
#include "rig.hpp"

namespace corvelline::testing {

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig::trust_test_ca();
    rig::use_keyring();
    dir_ = std::filesystem::temp_directory_path() /
           ("cvl-cmd-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    ::setenv("HOME", dir_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The command's answer; a failure fails the test with its text.
  Json ok(const std::string& name, Json args) {
    Answer a = call(name, std::move(args));
    EXPECT_TRUE(a.ok) << name << ": " << a.error;
    return a.value;
  }
  // The command's error text; a success fails the test.
  std::string fails(const std::string& name, Json args) {
    Answer a = call(name, std::move(args));
    EXPECT_FALSE(a.ok) << name << " answered " << a.value.dump();
    return a.error;
  }
  Answer call(const std::string& name, Json args) {
    std::promise<Answer> p;
    auto f = p.get_future();
    dispatcher_.call(name, std::move(args), [&p](Answer a) { p.set_value(std::move(a)); });
    if (f.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
      ADD_FAILURE() << name << " never answered";
      return Answer::failure("no answer");
    }
    return f.get();
  }

  // The account form for a rig user on the IMAP TLS port.
  Json form(const rig::User& u, const std::string& protocol = "imap") {
    return {{"id", nullptr},
            {"name", "Test User"},
            {"email", u.name + "@example.org"},
            {"username", u.name},
            {"protocol", protocol},
            {"imap_host", rig::host},
            {"imap_port", protocol == "imap" ? rig::imap_tls_port() : rig::pop3_tls_port()},
            {"incoming_security", "tls"},
            {"smtp_host", rig::host},
            {"smtp_port", rig::smtp_starttls().port},
            {"smtp_security", "starttls"},
            {"accept_invalid_certs", false},
            {"signature", ""}};
  }

  // Saves a rig user's account through `save_account`; returns its id.
  std::string add(const rig::User& u, const std::string& protocol = "imap") {
    Json saved = ok("save_account", {{"input", form(u, protocol)}, {"password", u.password}});
    return saved.value("id", "");
  }

  std::string file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path config() const { return dir_ / "corvelline"; }

  std::filesystem::path dir_;
  imap::Pool pool_;
  Tasks tasks_;
  Dispatcher dispatcher_{pool_, tasks_};
};

}  // namespace corvelline::testing
