// Each test: its own configuration folder, one rig user with a saved
// account (password in the fallback file), and the real dispatcher over one
// session pool.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "accounts/account.hpp"
#include "base/json.hpp"
#include "base/tasks.hpp"
#include "commands/dispatch.hpp"
#include "imap/pool.hpp"
#include "rig.hpp"

namespace corvelline::testing {

namespace fs = std::filesystem;

// A folder of the process whose "home" GLib takes for the home folder (GLib
// reads HOME once per process).
const fs::path& glib_root();

class OpsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Saves the account "acct" of `user` (or a POP3 one) on `port` (the rig's
  // TLS port when 0).
  void save(const rig::User& user, uint16_t port = 0);
  void save_pop3(const rig::User& user);

  // The command's answer through the dispatcher; a failure fails the test.
  Json ok(const std::string& name, Json args);
  // The command's error text; a success fails the test.
  std::string fails(const std::string& name, Json args);

  // A small message with this subject (CRLF line ends).
  static std::string mail(const std::string& subject, const std::string& body = "Hello.\r\n");
  // UIDs of the rows of a `messages` or `search` answer, in order.
  static std::vector<uint32_t> uids(const Json& rows);
  static std::vector<std::string> names(const Json& folders);
  // The (name, role) of each folder the `folders` command answers.
  std::vector<std::pair<std::string, std::string>> listed();
  // The subjects of the messages of `folder` on the server, by uid.
  std::vector<std::string> subjects(const std::string& folder);
  static bool has(const std::vector<std::string>& flags, const std::string& flag);
  // How many times `needle` stands in `haystack` (overlaps counted).
  static size_t count(const std::string& haystack, const std::string& needle);
  // Whether the dispatcher's pool holds a live session (by connection count).
  int settle(int connections);
  // `rig::recorded_commands`, once the user's sessions are ended (so that
  // their bytes are complete) and the pool has seen its own go.
  std::string recorded();

  rig::User user;
  std::string id = "acct";
  fs::path config;
  imap::Pool pool;
  Tasks tasks;
  Dispatcher dispatcher{pool, tasks};
};

}  // namespace corvelline::testing
