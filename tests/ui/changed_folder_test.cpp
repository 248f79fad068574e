// A folder that changes on the server while the page shows it: messages
// arrive or go between two pages of the list, or the folder is deleted and
// made again, so that the uids the rows hold name other messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rig.hpp"
#include "views.hpp"

namespace {

using corvelline::Json;
using pagetest::message;

// Message `n`: subject "Message n", later than message n-1.
std::string numbered(size_t n) {
  char date[64];
  snprintf(date, sizeof date, "Mon, %02zu Jan 2024 %02zu:%02zu:00 +0000", 1 + n / 1440 % 28, n / 60 % 24, n % 60);
  return message("Alice <alice@example.net>", "Message " + std::to_string(n), date, "text/plain",
                 "Body " + std::to_string(n));
}

// "Message from" down to "Message to", then the same for each further pair.
Json newest_first(std::initializer_list<std::pair<size_t, size_t>> runs) {
  Json out = Json::array();
  for (auto [from, to] : runs)
    for (size_t n = from; n >= to; --n) out.push_back("Message " + std::to_string(n));
  return out;
}

// Runs doveadm `what` ("expunge", or "flags add \\Deleted") on the messages
// whose uids are in `set` ("40:50") of the user's inbox, as another client
// would.
void doveadm(const rig::User& u, const std::vector<std::string>& what, const std::string& set) {
  rig::doveadm(u, what, {"mailbox", "INBOX", "uid", set});
}

class ChangedFolder : public pagetest::ViewTest {
 protected:
  bool more_hidden() { return session_->run("return document.getElementById('more-btn').hidden") == Json(true); }
  void load_older() {
    click("#more-btn");
    until("return !document.getElementById('more-btn').disabled && "
          "!document.querySelector('#messages li.placeholder')");
  }
  // Adds the user's mailbox as a POP3 account.
  void add_pop3_account(const rig::User& u) {
    add_account(u, "user@example.org", "Test User",
                {{"protocol", "pop3"}, {"imap_port", std::to_string(rig::pop3_tls_port())}});
  }
};

// Messages arrive, or others go, between the first page and "Load older
// messages": every message shows once, none is left out, and the button
// hides once the oldest message is shown, also where messages marked
// deleted hold places without rows. Arrivals go on top with the new-mail
// check; rows shown stay as they are (those of messages gone too, as with
// the new-mail check), the next page going on below the last of them.
TEST_F(ChangedFolder, LoadingOlderNeitherRepeatsNorSkips) {
  rig::User u = rig::new_user();
  rig::seed(u, "INBOX", 80, [](size_t i) { return numbered(i + 1); });
  start();
  add_account(u, "user@example.org", "");
  listed(newest_first({{80, 31}}));

  // Three arrive: the next page counted from the newest would begin with
  // three rows already shown.
  for (size_t n = 81; n <= 83; ++n) rig::append(u, "INBOX", numbered(n));
  load_older();
  listed(newest_first({{80, 1}}));
  EXPECT_TRUE(more_hidden());
  check_mail();
  listed(newest_first({{83, 1}}));

  // Another client deletes eleven of the rows shown: counted from the
  // newest, the next page would pass over eleven older messages.
  open_folder("Inbox");
  listed(newest_first({{83, 34}}));
  doveadm(u, {"expunge"}, "40:50");
  load_older();
  listed(newest_first({{83, 1}}));
  EXPECT_TRUE(more_hidden());

  // Messages marked deleted by another client give no rows, and a page
  // still holds fifty.
  doveadm(u, {"flags", "add", "\\Deleted"}, "20:24");
  open_folder("Inbox");
  listed(newest_first({{83, 51}, {39, 25}, {19, 18}}));
  EXPECT_FALSE(more_hidden());
  load_older();
  listed(newest_first({{83, 51}, {39, 25}, {19, 1}}));
  EXPECT_TRUE(more_hidden());
}

TEST_F(ChangedFolder, LoadingOlderNeitherRepeatsNorSkipsOnPop3) {
  rig::User u = rig::new_user();
  rig::seed(u, "INBOX", 60, [](size_t i) { return numbered(i + 1); });
  start();
  add_pop3_account(u);
  listed(newest_first({{60, 11}}));
  for (size_t n = 61; n <= 63; ++n) rig::append(u, "INBOX", numbered(n));
  load_older();
  listed(newest_first({{60, 1}}));
  EXPECT_TRUE(more_hidden());
  check_mail();
  listed(newest_first({{63, 1}}));

  // Another client takes eleven of the rows shown.
  open_folder("Inbox");
  listed(newest_first({{63, 14}}));
  doveadm(u, {"expunge"}, "20:30");
  load_older();
  listed(newest_first({{63, 1}}));
  EXPECT_TRUE(more_hidden());
}

// The folder is deleted and made again while its rows are shown: an action
// on an old row touches nothing and the list is loaded again; the new-mail
// check finds the change as well.
TEST_F(ChangedFolder, ARecreatedFolderIsListedAgain) {
  rig::User u = rig::new_user();
  rig::append(u, "INBOX", numbered(1));
  rig::append(u, "Box", numbered(2));
  rig::append(u, "Box", numbered(3));
  start();
  add_account(u, "user@example.org", "");
  listed(newest_first({{1, 1}}));
  open_folder("Box");
  listed(newest_first({{3, 2}}));
  open_subject("Message 3");

  rig::delete_folder(u, "Box");
  rig::append(u, "Box", numbered(4));
  rig::append(u, "Box", numbered(5));
  click("#reader-msg button[data-act=delete]");
  listed(newest_first({{5, 4}}));
  until("return document.getElementById('reader-msg').hidden");
  EXPECT_EQ(rig::messages(u, "Box").size(), 2u);
  EXPECT_TRUE(rig::messages(u, "Trash").empty());

  // Rows of the new list act on their own messages.
  open_subject("Message 5");
  click("#reader-msg button[data-act=delete]");
  listed(newest_first({{4, 4}}));
  EXPECT_EQ(rig::messages(u, "Box").size(), 1u);
  EXPECT_EQ(rig::messages(u, "Trash").size(), 1u);

  // Made anew once more: the new-mail check lists it again from the start.
  rig::delete_folder(u, "Box");
  rig::append(u, "Box", numbered(6));
  check_mail();
  listed(newest_first({{6, 6}}));
}

}  // namespace
