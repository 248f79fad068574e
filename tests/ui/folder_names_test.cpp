// Folder names in modified UTF-7 (RFC 3501 section 5.1.3): shown as the
// text they stand for, typed names sent in that form, and the server's own
// name kept as the folder's identity. The real page against Dovecot, which
// takes nothing but modified UTF-7 names.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "rig.hpp"
#include "views.hpp"

namespace {

using corvelline::Json;
using pagetest::message;

class FolderNames : public pagetest::ViewTest {
 protected:
  bool on_server(const rig::User& u, const std::string& name) {
    auto all = rig::folders(u);
    return std::find(all.begin(), all.end(), name) != all.end();
  }
  Json sidebar_names() {
    return session_->run("return Array.from(document.querySelectorAll('#accounts .folder .fname'), (e) => e.textContent)");
  }
};

TEST_F(FolderNames, DecodeAndEncode) {
  start();
  until("return typeof mailboxText === 'function' && document.readyState === 'complete'");
  struct Case {
    const char* wire;
    const char* text;
  };
  // Both ways: the server's form and the text it stands for.
  const Case both[] = {
      {"INBOX", "INBOX"},
      {"Re&AOc-us fiscaux", "Reçus fiscaux"},
      {"R&-D", "R&D"},
      {"&-&-", "&&"},
      {"~peter/mail/&U,BTFw-/&ZeVnLIqe-", "~peter/mail/台北/日本語"},  // RFC 3501's example
      {"&AOcA6Q-t&AOk-", "çété"},
      {"&Jjo-!", "☺!"},
      {"&2D3eAA- &2D3eAdg93gI-", "😀 😁😂"},  // outside the Basic Multilingual Plane
      {"Caf&AOk-/Ann&AOk-e 2024", "Café/Année 2024"},
      {"tab&AAk-here", "tab\there"},
  };
  for (const Case& c : both) {
    SCOPED_TRACE(c.wire);
    EXPECT_EQ(session_->run("return [mailboxText(arguments[0]), mailboxName(arguments[1])]", {c.wire, c.text}),
              Json({c.text, c.wire}));
  }
  // Forms no encoder writes are shown as they stand, and only they.
  const Case kept[] = {
      {"R&D", "R&D"},                              // "&" not followed by "-"
      {"&AOc", "&AOc"},                            // no closing "-"
      {"&AOc us-", "&AOc us-"},                    // a blank inside the shift
      {"&AGE-", "&AGE-"},                          // printable ASCII ("a") encoded
      {"&AC8-", "&AC8-"},                          // an encoded "/" would fake a level
      {"&2D0-", "&2D0-"},                          // a lone high surrogate
      {"&3gA-", "&3gA-"},                          // a lone low surrogate
      {"&AO-", "&AO-"},                            // bits left over
      {"&AOf-", "&AOf-"},                          // padding bits not zero
      {"&AOc-&-R&D &Zm", "ç&R&D &Zm"},             // valid runs decode around invalid ones
      {"Caf\xC3\xA9 raw", "Caf\xC3\xA9 raw"},      // raw UTF-8 from a lax server
  };
  for (const Case& c : kept) {
    SCOPED_TRACE(c.wire);
    EXPECT_EQ(session_->run("return mailboxText(arguments[0])", {c.wire}), c.text);
  }
}

TEST_F(FolderNames, ShownDecodedSentEncoded) {
  rig::User u = rig::new_user();
  rig::append(u, "INBOX",
              message("Bob <bob@example.net>", "Receipt", "Tue, 02 Jan 2024 10:00:00 +0000", "text/plain", "Hi"));
  rig::append(u, "Re&AOc-us fiscaux",
              message("Bob <bob@example.net>", "Tax", "Tue, 02 Jan 2024 10:00:00 +0000", "text/plain", "Hi"));
  rig::create_folder(u, "R&-D");
  rig::create_folder(u, "Caf&AOk-/Ann&AOk-e 2024");
  start();
  add_account(u, "user@example.org", "");
  until("return document.querySelector('#accounts .folder.active') !== null");

  // Sidebar rows and tooltips.
  until("return Array.from(document.querySelectorAll('#accounts .folder'), (r) => r.title).includes('Reçus fiscaux')");
  EXPECT_EQ(sidebar_names(), Json({"Inbox", "Starred", "Snoozed", "Scheduled", "Sent", "Archive", "Spam", "Trash",
                                   "Café", "Année 2024", "R&D", "Reçus fiscaux", "New folder"}));

  // The list title, the move menu and the move's toast; the folder is named
  // to the server in its own form.
  open_folder("Reçus fiscaux");
  listed({"Tax"});
  EXPECT_EQ(session_->run("return document.getElementById('list-title').textContent"),
            "Reçus fiscaux · user@example.org");
  open_folder("Inbox");
  listed({"Receipt"});
  click("#messages li:nth-child(1)");
  until("return document.getElementById('r-subject').textContent === 'Receipt'");
  Json options = session_->run(R"JS(
    return Array.from(document.getElementById('move-to').options, (o) => [o.textContent, o.value]);
  )JS");
  EXPECT_NE(std::find(options.begin(), options.end(), Json({"Reçus fiscaux", "Re&AOc-us fiscaux"})), options.end())
      << options;
  EXPECT_NE(std::find(options.begin(), options.end(), Json({"Année 2024", "Caf&AOk-/Ann&AOk-e 2024"})), options.end())
      << options;
  change_field("#move-to", "Re&AOc-us fiscaux");
  until("return document.getElementById('toast').textContent === 'Moved to Reçus fiscaux'");
  EXPECT_EQ(rig::messages(u, "Re&AOc-us fiscaux").size(), 2u);

  // The settings list names a folder inside another by its whole path.
  click("#settings-btn");
  click(".tabs button[data-tab=folders]");
  Json listed_names = session_->run(
      "return Array.from(document.querySelectorAll('#settings-folders li .grow'), (e) => e.textContent)");
  EXPECT_NE(std::find(listed_names.begin(), listed_names.end(), "Année 2024 (Café/Année 2024)"), listed_names.end())
      << listed_names;
  EXPECT_NE(std::find(listed_names.begin(), listed_names.end(), "Reçus fiscaux"), listed_names.end()) << listed_names;

  // A new folder from the settings tab, with "&" and characters outside
  // the Basic Multilingual Plane.
  session_->run("document.getElementById('new-folder-name').value = arguments[0]", {"Über & ☺ 😀"});
  click("#new-folder-btn");
  until("return document.getElementById('toast').textContent === 'Folder \"Über & ☺ 😀\" created'");
  EXPECT_EQ(session_->run("return document.getElementById('settings-error').textContent"), "");
  EXPECT_TRUE(on_server(u, "&ANw-ber &- &Jjo- &2D3eAA-"));
  click("#settings-close");

  // Renaming through the dialog: the field shows the name as text, and the
  // new name keeps the folder where it is.
  until("return Array.from(document.querySelectorAll('#accounts .folder'), (r) => r.title).includes('Über & ☺ 😀')");
  session_->run(R"JS(
    const row = Array.from(document.querySelectorAll('#accounts .folder')).find((r) => r.title === 'Année 2024');
    row.querySelector('.ftools button').click();
  )JS");
  until("return document.getElementById('folder-dlg').open");
  EXPECT_EQ(session_->run(R"JS(
    return [document.getElementById('folder-title').textContent,
            document.querySelector('#folder-form [name=name]').value];
  )JS"),
            Json({"Rename \"Année 2024\"", "Année 2024"}));
  session_->run("document.querySelector('#folder-form [name=name]').value = arguments[0]", {"Année 2025 à Zürich"});
  click("#folder-form button[type=submit]");
  until("return !document.getElementById('folder-dlg').open");
  until("return Array.from(document.querySelectorAll('#accounts .folder'), (r) => r.title).includes('Année 2025 à Zürich')");
  EXPECT_TRUE(on_server(u, "Caf&AOk-/Ann&AOk-e 2025 &AOA- Z&APw-rich"));
  EXPECT_FALSE(on_server(u, "Caf&AOk-/Ann&AOk-e 2024"));
}

// Renaming the open folder, or the folder it lies in, keeps the list's
// title and every later command on the folder's new name.
TEST_F(FolderNames, RenamingTheOpenFolderOrItsParent) {
  rig::User u = rig::new_user();
  rig::create_folder(u, "Work");
  rig::append(u, "Work/Sub",
              message("Bob <bob@example.net>", "Plan", "Tue, 02 Jan 2024 10:00:00 +0000", "text/plain", "Hi"));
  start();
  add_account(u, "user@example.org", "");
  until("return Array.from(document.querySelectorAll('#accounts .folder'), (r) => r.title).includes('Sub')");
  open_folder("Sub");
  listed({"Plan"});

  const auto rename = [&](const std::string& from, const std::string& to) {
    session_->run(R"JS(
      Array.from(document.querySelectorAll('#accounts .folder')).find((r) => r.title === arguments[0])
        .querySelector('.ftools button').click();
      document.querySelector('#folder-form [name=name]').value = arguments[1];
      document.querySelector('#folder-form button[type=submit]').click();
    )JS",
                  {from, to});
    until("return !document.getElementById('folder-dlg').open");
    until("return Array.from(document.querySelectorAll('#accounts .folder'), (r) => r.title).includes(arguments[0])",
          {to});
  };
  rename("Sub", "Été");
  EXPECT_TRUE(on_server(u, "Work/&AMk-t&AOk-"));
  until("return document.getElementById('list-title').textContent === 'Été · user@example.org'");
  EXPECT_EQ(session_->run("return document.querySelector('#accounts .folder.active')?.title"), "Été");

  rename("Work", "Jobs");
  EXPECT_TRUE(on_server(u, "Jobs/&AMk-t&AOk-"));
  EXPECT_EQ(session_->run("return document.querySelector('#accounts .folder.active')?.title"), "Été");
  click("#messages li:nth-child(1)");
  // The rename's own toast may still show: wait for the message itself.
  until("return document.getElementById('r-subject').textContent === 'Plan'");
  click("#refresh-btn");
  listed({"Plan"});
}

}  // namespace
