// The sidebar in the real engine against the rig's Dovecot: an account whose
// folders cannot be listed (and one whose server comes back), folders inside
// parents that cannot be opened, and folder rows reached from the keyboard.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>

#include "proxy.hpp"
#include "rig.hpp"
#include "views.hpp"

namespace {

using corvelline::Json;
using pagetest::message;

class Sidebar : public pagetest::ViewTest {
 protected:
  // The rows of the account `email`'s block: label text, classes and
  // whether the row takes the keyboard focus.
  Json rows(const std::string& email) {
    return session_->run(R"JS(
      const block = Array.from(document.querySelectorAll('#accounts .acct'))
        .find((b) => b.querySelector('.addr').textContent === arguments[0]);
      return Array.from(block.querySelectorAll('.folder'), (r) =>
        [r.querySelector('.fname').textContent, r.className, r.tabIndex >= 0]);
    )JS",
                         {email});
  }
};

TEST_F(Sidebar, AccountWhoseFoldersFailShowsItsErrorInTheList) {
  rig::User broken = rig::new_user();
  rig::User works = rig::new_user();
  rig::append(works, "INBOX",
              message("Bob <bob@example.net>", "Still here", "Tue, 02 Jan 2024 10:00:00 +0000", "text/plain", "Hi"));
  start();
  add_account(broken, "first@example.org", "");
  add_account(works, "second@example.org", "");
  until("return document.querySelectorAll('#accounts .acct').length === 2");

  // The first account's password changes on the server, and the program
  // starts again.
  std::string command = "curl -sS -o /dev/null --cacert '" + rig::ca_file() + "' -d 'username=" + broken.name +
                        "&curpass=" + broken.password + "&newpass=changed-elsewhere' '" + rig::https_url() +
                        "/corvelline/password'";
  ASSERT_EQ(system(command.c_str()), 0) << command;
  rig::kick(broken);
  session_.reset();
  start();

  // Its error shows in the sidebar and where its messages would be.
  Json error = until("return document.querySelector('#accounts .acct-error')?.textContent");
  ASSERT_TRUE(error.is_string() && !error.get<std::string>().empty());
  until("return document.querySelector('#messages li.placeholder')?.textContent === arguments[0]", Json::array({error}));
  EXPECT_EQ(session_->run("return document.getElementById('list-title').textContent"), "first@example.org");

  // The second account works as before.
  until("return document.querySelectorAll('#accounts .acct')[1].querySelector('.folder') !== null");
  open_folder("Inbox", "second@example.org");
  listed({"Still here"});
  EXPECT_EQ(session_->run("return document.getElementById('list-title').textContent"), "Inbox · second@example.org");
}

// The account's server is down when the program starts and comes up later:
// Refresh (its button, and F5) and the new-mail check list its folders
// again, and its inbox opens, without a restart.
TEST_F(Sidebar, AnAccountUnreachableAtStartComesBack) {
  rig::User u = rig::new_user();
  rig::append(u, "INBOX",
              message("Bob <bob@example.net>", "Waiting", "Tue, 02 Jan 2024 10:00:00 +0000", "text/plain", "Hi"));
  corvelline::testing::Relay server(rig::imap_tls_port());
  start();
  add_account(u, "user@example.org", "", {{"imap_port", std::to_string(server.port())}});
  listed({"Waiting"});

  struct Way {
    const char* name;
    std::function<void()> ask;
  };
  const Way ways[] = {
      {"the refresh button", [&] { click("#refresh-btn"); }},
      {"F5", [&] { x_key("F5"); }},
      {"the new-mail check", [&] { check_mail(); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    server.down();
    session_.reset();
    start();
    Json error = until("return document.querySelector('#accounts .acct-error')?.textContent");
    until("return document.querySelector('#messages li.placeholder')?.textContent === arguments[0]",
          Json::array({error}));
    server.up();
    way.ask();
    listed({"Waiting"});
    EXPECT_EQ(session_->run("return document.querySelector('#accounts .acct-error')"), nullptr);
    EXPECT_EQ(session_->run("return document.getElementById('list-title').textContent"), "Inbox · user@example.org");
  }
}

TEST_F(Sidebar, FoldersSitUnderWhatIsShown) {
  rig::User u = rig::new_user();
  rig::create_folder(u, "Notes");
  rig::create_folder(u, "Projects/Alpha");  // Dovecot lists Projects as \Noselect
  rig::create_folder(u, "Projects/Alpha/Drafts 2");
  rig::create_folder(u, "INBOX/Receipts");
  rig::append(u, "Projects/Alpha",
              message("Bob <bob@example.net>", "Alpha plan", "Tue, 02 Jan 2024 10:00:00 +0000", "text/plain", "Hi"));
  start();
  add_account(u, "user@example.org", "");
  until("return document.querySelector('#accounts .folder.active') !== null");

  // A folder follows the one it lies in, one step further in; the parent
  // that cannot be opened is a label that takes no focus.
  EXPECT_EQ(rows("user@example.org"),
            Json({{"Inbox", "folder active", true},
                  {"Receipts", "folder sub", true},
                  {"Starred", "folder", true},
                  {"Snoozed", "folder", true},
                  {"Scheduled", "folder", true},
                  {"Sent", "folder", true},
                  {"Archive", "folder", true},
                  {"Spam", "folder", true},
                  {"Trash", "folder", true},
                  {"Notes", "folder", true},
                  {"Projects", "folder parent", false},
                  {"Alpha", "folder sub", true},
                  {"Drafts 2", "folder sub", true},
                  {"New folder", "folder new-folder-row", true}}));
  EXPECT_EQ(session_->run(R"JS(
    const rows = Array.from(document.querySelectorAll('#accounts .folder'));
    const pad = (text) => parseFloat(getComputedStyle(rows.find((r) => r.title === text)).paddingLeft);
    return [pad('Notes') < pad('Alpha'), pad('Projects') === pad('Notes'), pad('Alpha') < pad('Drafts 2'),
            pad('Inbox') < pad('Receipts')];
  )JS"),
            Json({true, true, true, true}));

  // The label opens nothing; the folder under it opens.
  click("#accounts .folder.parent");
  EXPECT_EQ(session_->run("return document.getElementById('list-title').textContent"), "Inbox · user@example.org");
  open_folder("Alpha");
  listed({"Alpha plan"});
  EXPECT_EQ(session_->run("return document.getElementById('list-title').textContent"), "Alpha · user@example.org");
}

TEST_F(Sidebar, FolderRowsOpenFromTheKeyboard) {
  rig::User u = rig::new_user();
  rig::append(u, "Archive",
              message("Bob <bob@example.net>", "Old news", "Tue, 02 Jan 2024 10:00:00 +0000", "text/plain", "Hi"));
  start();
  add_account(u, "user@example.org", "");
  until("return document.querySelector('#accounts .folder.active') !== null");

  // Tab walks the rows from the top, showing where the focus is; Enter on
  // Archive opens it and the focus stays on its row.
  session_->run("document.activeElement.blur()");
  Json seen = Json::array();
  for (int i = 0; i < 40; ++i) {
    press("\uE004");
    Json row = session_->run(R"JS(
      const e = document.activeElement;
      return e.classList.contains('folder')
        ? [e.querySelector('.fname').textContent, e.matches(':focus-visible'), getComputedStyle(e).outlineStyle]
        : null;
    )JS");
    if (row.is_null()) continue;
    seen.push_back(row);
    if (row[0] == "Archive") break;
  }
  ASSERT_EQ(seen, Json({{"Inbox", true, "solid"},
                        {"Starred", true, "solid"},
                        {"Snoozed", true, "solid"},
                        {"Scheduled", true, "solid"},
                        {"Sent", true, "solid"},
                        {"Archive", true, "solid"}}));
  press("\uE007");
  listed({"Old news"});
  EXPECT_EQ(session_->run(R"JS(
    return [document.getElementById('list-title').textContent, document.activeElement.className,
            document.activeElement.title];
  )JS"),
            Json({"Archive · user@example.org", "folder active", "Archive"}));

  // Enter on Starred and on the new-folder row works as a click does.
  session_->run("Array.from(document.querySelectorAll('#accounts .folder')).find((r) => r.title === 'Starred').focus()");
  press("\uE007");
  until("return document.getElementById('list-title').textContent === 'Starred · user@example.org'");
  session_->run("document.querySelector('#accounts .new-folder-row').focus()");
  press("\uE007");
  until("return document.getElementById('folder-dlg').open");
}

}  // namespace
