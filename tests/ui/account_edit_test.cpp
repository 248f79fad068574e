// An account edited to reach other mail (another user name, or POP3 made
// IMAP): the page lets go of every row and message of the mailbox it showed,
// and nothing done to them reaches the message of the new mailbox that has
// the same uid. The real page against the rig's Dovecot, checked on the
// server.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "rig.hpp"
#include "views.hpp"

namespace {

using corvelline::Json;
using pagetest::message;

std::string mail(const std::string& subject) {
  return message("Bob <bob@example.net>", subject, "Tue, 02 Jan 2024 10:00:00 +0000", "text/plain", "Hi");
}

class AccountEdit : public pagetest::ViewTest {
 protected:
  // Opens the settings of the one account, sets the form's `fields` and
  // saves.
  void edit(const Json& fields) {
    session_->run("document.querySelector('#accounts .acct-head button').click()");
    until("return document.getElementById('account-dlg').open");
    fill_form("account-form", fields);
    click("#account-save");
  }
  // `edit`, then waits until the list shows the rows of the mailbox the
  // account reaches now.
  void edit_and_wait(const Json& fields) {
    const Json before = session_->run("return state.where");
    edit(fields);
    until("return !document.getElementById('account-dlg').open && state.where && state.where !== arguments[0] && "
          "!document.querySelector('#messages li.placeholder')",
          Json::array({before}));
  }
  static Json user_fields(const rig::User& u) { return {{"username", u.name}, {"password", u.password}}; }
  // Waits until the account is saved for `u` (its answer may still be held
  // in the page): the save has gone through in the core.
  void saved_for(const rig::User& u) {
    const std::string file = engine_->home() + "/config/corvelline/accounts.json";
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);;) {
      std::ifstream in(file);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (text.find("\"" + u.name + "\"") != std::string::npos) return;
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "the account was not saved for " << u.name;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // Whether the user's INBOX holds exactly the message `subject`, with the
  // flags `flags`, and no other folder holds anything.
  static void untouched(const rig::User& u, const std::string& subject, std::vector<std::string> flags = {}) {
    auto inbox = rig::messages(u, "INBOX");
    ASSERT_EQ(inbox.size(), 1u) << u.name;
    EXPECT_NE(inbox[0].bytes.find("Subject: " + subject + "\r\n"), std::string::npos);
    EXPECT_EQ(inbox[0].flags, flags) << u.name;
    for (const auto& f : rig::folders(u)) {
      if (f != "INBOX") {
        EXPECT_TRUE(rig::messages(u, f).empty()) << u.name << " " << f;
      }
    }
  }
};

TEST_F(AccountEdit, RowsOfTheMailboxLeftActOnNothing) {
  rig::User ann = rig::new_user();
  rig::User bea = rig::new_user();
  rig::append(ann, "INBOX", mail("For Ann"));
  rig::append(bea, "INBOX", mail("For Bea"));
  start();
  add_account(ann, "user@example.org", "");
  listed({"For Ann"});
  session_->run("prefs.markRead = 'never'");
  open_subject("For Ann");

  // The account is set to Bea's user name; the form is cancelled while its
  // save is under way, and the save goes through. Delete on the message
  // still open is refused, and the list is loaded again: Bea's.
  hold("save_account");
  edit(user_fields(bea));
  saved_for(bea);
  click("#account-cancel");
  until("return !document.getElementById('account-dlg').open");
  click("#reader-msg button[data-act=delete]");
  listed({"For Bea"});
  until("return !state.open");
  release();
  untouched(bea, "For Bea");
  untouched(ann, "For Ann");

  // Saved with its form open: the rows and the reader of the mailbox left go
  // at once, and the new one's inbox opens.
  open_subject("For Bea");
  edit_and_wait(user_fields(ann));
  listed({"For Ann"});
  EXPECT_EQ(session_->run("return state.open"), nullptr);
  EXPECT_EQ(session_->run("return document.getElementById('list-title').textContent"), "Inbox · user@example.org");
  untouched(bea, "For Bea");

  // POP3 to IMAP: the POP3 message's local id is 1, like the uid of Bea's
  // message. (Dovecot marks a message that POP3 fetched read.)
  edit_and_wait({{"protocol", "pop3"}, {"imap_port", std::to_string(rig::pop3_tls_port())}});
  listed({"For Ann"});
  open_subject("For Ann");
  hold("save_account");
  edit({{"protocol", "imap"}, {"imap_port", std::to_string(rig::imap_tls_port())}, {"username", bea.name},
        {"password", bea.password}});
  saved_for(bea);
  click("#account-cancel");
  until("return !document.getElementById('account-dlg').open");
  click("#reader-msg button[data-act=delete]");
  listed({"For Bea"});
  release();
  untouched(bea, "For Bea");
  untouched(ann, "For Ann", {"\\Seen"});
}

}  // namespace
