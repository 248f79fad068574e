#include "fixture.hpp"

namespace corvelline::testing {
namespace {

std::string stored(const std::string& id) { return rig::secret_lookup({{"service", "Corvelline"}, {"username", id}}); }

TEST_F(CommandTest, SaveAccountTrimsTestsAndStores) {
  rig::User u = rig::new_user("  spaced pass  ");
  Json input = form(u);
  input["email"] = "  " + u.name + "@Example.org\t";
  input["name"] = "\xC2\xA0" "Ann ";
  input["username"] = " " + u.name + " ";
  input["imap_host"] = " localhost ";
  input["smtp_host"] = "localhost\n";
  input["signature"] = "\n-- \nAnn\n";
  Json saved = ok("save_account", {{"input", input}, {"password", u.password}});
  const std::string id = saved["id"];
  EXPECT_EQ(id, u.name + "-example-org");
  EXPECT_EQ(saved["email"], u.name + "@Example.org");
  EXPECT_EQ(saved["name"], "Ann");
  EXPECT_EQ(saved["username"], u.name);
  EXPECT_EQ(saved["imap_host"], "localhost");
  EXPECT_EQ(saved["signature"], "\n-- \nAnn\n");
  EXPECT_EQ(ok("list_accounts", Json::object()), Json::array({saved}));
  EXPECT_EQ(stored(id), "  spaced pass  ");

  // The same address again gets "-2"; a blank user name becomes the address.
  input["username"] = "  ";
  Answer second = call("save_account", {{"input", input}, {"password", u.password}});
  // The user name is now the address, which Dovecot does not know.
  ASSERT_FALSE(second.ok);
  EXPECT_EQ(second.error.rfind("sign-in refused: no response: ", 0), 0u) << second.error;
  input["username"] = u.name;
  EXPECT_EQ(ok("save_account", {{"input", input}, {"password", u.password}})["id"], id + "-2");
}

TEST_F(CommandTest, FailedSaveChangesNothing) {
  rig::User u = rig::new_user();
  const std::string id = add(u);
  const std::string before_file = file(config() / "accounts.json");
  const std::string before_secret = stored(id);

  Json edit = form(u);
  edit["id"] = id;
  edit["name"] = "Changed";
  EXPECT_EQ(fails("save_account", {{"input", edit}, {"password", "wrong"}}).rfind("sign-in refused: no response: ", 0),
            0u);
  EXPECT_EQ(fails("save_new_password", {{"account", id}, {"password", "wrong"}}).rfind("sign-in refused: ", 0), 0u);
  Json blank = edit;
  blank["smtp_host"] = " \t";
  EXPECT_EQ(fails("save_account", {{"input", blank}, {"password", "wrong"}}),
            "enter the incoming and outgoing (SMTP) server names");
  Json traversal = edit;
  traversal["id"] = "../accounts";
  EXPECT_EQ(fails("save_account", {{"input", traversal}, {"password", u.password}}).rfind("not a valid account id", 0),
            0u);
  EXPECT_EQ(file(config() / "accounts.json"), before_file);
  EXPECT_EQ(stored(id), before_secret);

  // A new account without a password fails at the lookup; nothing is saved.
  rig::User v = rig::new_user();
  EXPECT_EQ(fails("save_account", {{"input", form(v)}, {"password", ""}})
                .rfind("no saved password for this account - edit the account and enter it again", 0),
            0u);
  EXPECT_EQ(file(config() / "accounts.json"), before_file);
}

TEST_F(CommandTest, EditWithEmptyPasswordKeepsTheStoredOne) {
  rig::User u = rig::new_user();
  const std::string id = add(u);
  Json edit = form(u);
  edit["id"] = id;
  edit["email"] = "renamed@example.org";
  Json saved = ok("save_account", {{"input", edit}, {"password", ""}});
  EXPECT_EQ(saved["id"], id);
  EXPECT_EQ(saved["email"], "renamed@example.org");
  EXPECT_EQ(stored(id), u.password);
  // save_new_password with the right password stores it again.
  EXPECT_TRUE(ok("save_new_password", {{"account", id}, {"password", u.password}}).is_null());
  EXPECT_EQ(fails("save_new_password", {{"account", "nobody"}, {"password", "x"}}), "account not found");
}

TEST_F(CommandTest, RemoveDeletesCredentialFilesAndState) {
  rig::User u = rig::new_user();
  const std::string id = add(u, "pop3");
  std::filesystem::create_directories(config() / "secrets");
  std::ofstream(config() / "secrets" / id) << "left over";
  std::filesystem::create_directories(config() / "state");
  std::ofstream(config() / "state" / (id + ".pop3.json")) << "{}";
  EXPECT_TRUE(ok("remove_account", {{"id", id}}).is_null());
  EXPECT_EQ(stored(id), "");
  EXPECT_FALSE(std::filesystem::exists(config() / "secrets" / id));
  EXPECT_FALSE(std::filesystem::exists(config() / "state" / (id + ".pop3.json")));
  EXPECT_EQ(ok("list_accounts", Json::object()), Json::array());
  EXPECT_TRUE(ok("remove_account", {{"id", "never-saved"}}).is_null());
  EXPECT_EQ(fails("remove_account", {{"id", "/etc/passwd"}}).rfind("not a valid account id", 0), 0u);
}

TEST_F(CommandTest, ChangePasswordSignsInAnewWithTheNewPassword) {
  rig::User u = rig::new_user("old-password-1");
  const std::string id = add(u);
  password::set_service_url(rig::https_url() + "/corvelline/password");
  // A pooled session signed in with the old password.
  pool_.give_back(id, pool_.take(id));
  EXPECT_EQ(rig::connections(u), 1);

  EXPECT_EQ(fails("change_password", {{"account", id}, {"current", "old-password-1"}, {"new", "short"}}),
            "the new password must be at least 10 characters");
  EXPECT_EQ(fails("change_password", {{"account", "nobody"}, {"current", "x"}, {"new", "y"}}), "account not found");
  EXPECT_EQ(fails("change_password", {{"account", id}, {"current", "wrong-one"}, {"new", "new-password-2"}}),
            "current password is wrong");
  EXPECT_EQ(rig::connections(u), 1);  // a refused change keeps the session

  EXPECT_TRUE(ok("change_password", {{"account", id}, {"current", "old-password-1"}, {"new", "new-password-2"}})
                  .is_null());
  EXPECT_EQ(rig::current_password(u.name), "new-password-2");
  EXPECT_EQ(stored(id), "new-password-2");
  // The old session was logged out; the next operation signs in anew.
  for (int i = 0; i < 50 && rig::connections(u) > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(rig::connections(u), 0);
  pool_.give_back(id, pool_.take(id));
  EXPECT_EQ(rig::connections(u), 1);
}

}  // namespace
}  // namespace corvelline::testing
