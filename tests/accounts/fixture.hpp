// Each test gets its own configuration and home folders under a fresh
// temporary folder, and no reachable session bus unless it asks for one.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "accounts/account.hpp"

namespace corvelline::accounts::testing {

namespace fs = std::filesystem;

class AccountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "corvelline-accounts-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    config = root / "config";
    home = root / "home";
    fs::create_directories(home);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("DISPLAY");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root / "no-bus").string()).c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  fs::path dir() const { return config / "corvelline"; }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  static unsigned mode(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
  }

  static Account sample(const std::string& id) {
    Account a;
    a.id = id;
    a.name = "Sam";
    a.email = id + "@example.com";
    a.username = id;
    a.imap_host = "imap.example.com";
    a.imap_port = 993;
    a.smtp_host = "smtp.example.com";
    a.smtp_port = 465;
    return a;
  }

  fs::path root, config, home;
};

}  // namespace corvelline::accounts::testing
