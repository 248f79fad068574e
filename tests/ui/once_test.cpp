// One command at a time: a second click, Enter or key on an action whose
// command is still under way starts no second command, and the control
// shows that it is at work. The real page against the rig's Dovecot, with
// each command's answer held back while the second press is made.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "rig.hpp"
#include "views.hpp"

namespace {

using corvelline::Json;
using pagetest::message;
using namespace std::chrono_literals;

class Once : public pagetest::ViewTest {
 protected:
  // A press made by running `script` in the page.
  std::function<void()> js(const std::string& script) {
    return [this, script] { session_->run(script); };
  }

  struct Case {
    std::string name;
    std::function<void()> setup;   // opens what the presses need
    std::string command;           // the command held back
    std::function<void()> press;   // one press, as the user makes it
    std::string busy;              // JS: true while the control shows it is at work
    std::string done;              // JS: true once the answer has been taken in
  };

  // Holds `c.command`, presses twice, and checks that one command started
  // and that the control showed it was at work until the answer came.
  void run_case(const Case& c) {
    SCOPED_TRACE(c.name);
    c.setup();
    session_->run("started = {}");
    hold(c.command);
    c.press();
    await_held();
    EXPECT_EQ(session_->run(c.busy), true) << "the control does not show that it is at work";
    c.press();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(started(c.command), 1);
    release();
    until(c.done);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(started(c.command), 1);
    EXPECT_EQ(session_->run(c.busy), false);
  }
};

// What the reader's buttons, its move menu and the Delete key do to the
// open message, while the command they started runs.
TEST_F(Once, ReaderActions) {
  rig::User u = rig::new_user();
  const std::vector<std::string> subjects = {"Delete me", "Delete by key", "Archive me", "Flag me",
                                             "Unread me", "Move me", "Snooze me"};
  int day = 1;
  for (auto it = subjects.rbegin(); it != subjects.rend(); ++it) {
    rig::append(u, "INBOX", message("Bob <bob@example.net>", *it,
                                    "Tue, 0" + std::to_string(day++) + " Jan 2024 10:00:00 +0000", "text/plain", "Hi"));
  }
  rig::create_folder(u, "Work");
  start();
  add_account(u, "user@example.org", "");
  listed(Json(subjects));
  count_commands();

  const auto button = [](const std::string& act) {
    return "document.querySelector('#reader-msg button[data-act=" + act + "]')";
  };
  const auto pressed = [&](const std::string& act) { return js(button(act) + ".click()"); };
  const auto busy = [&](const std::string& act) {
    return "const b = " + button(act) + "; return b.disabled && b.classList.contains('busy') && " +
           "document.getElementById('move-to').disabled";
  };
  const auto gone = [](const std::string& subject) {
    return "return !Array.from(document.querySelectorAll('#messages .subj')).some((e) => e.textContent === '" +
           subject + "')";
  };
  const auto opening = [&](const std::string& subject) { return [&, subject] { open_subject(subject); }; };

  const Case cases[] = {
      {"delete button", opening("Delete me"), "delete_message", pressed("delete"), busy("delete"), gone("Delete me")},
      {"delete key",
       [&] {
         open_subject("Delete by key");
         session_->run("document.activeElement.blur()");
       },
       "delete_message", [&] { press("\uE017"); }, busy("delete"), gone("Delete by key")},
      {"archive", opening("Archive me"), "move_message", pressed("archive"), busy("archive"), gone("Archive me")},
      {"flag", opening("Flag me"), "set_flag", pressed("flag"), busy("flag"),
       "return " + button("flag") + ".textContent === '★ Unflag'"},
      {"mark unread", opening("Unread me"), "set_flag", pressed("unread"), busy("unread"),
       "return document.getElementById('reader-msg').hidden"},
      {"move menu", opening("Move me"), "move_message",
       js("const s = document.getElementById('move-to'); s.value = 'Work'; s.dispatchEvent(new Event('change'));"),
       "const s = document.getElementById('move-to'); return s.disabled && s.classList.contains('busy')",
       gone("Move me")},
      {"snooze", opening("Snooze me"), "snooze",
       js(button("snooze") + R"JS(.click();
         if (!document.getElementById('time-menu').hidden)
           Array.from(document.querySelectorAll('#time-presets button'))
             .find((b) => b.textContent.startsWith('Tomorrow morning')).click();)JS"),
       busy("snooze"), gone("Snooze me")},
      {"unsnooze",
       [&] {
         open_folder("Snoozed");
         listed({"Snooze me"});
         open_subject("Snooze me");
       },
       "unsnooze", pressed("unsnooze"), busy("unsnooze"), gone("Snooze me")},
  };
  for (const Case& c : cases) run_case(c);

  EXPECT_EQ(rig::messages(u, "Archive").size(), 1u);
  EXPECT_EQ(rig::messages(u, "Work").size(), 1u);
  EXPECT_EQ(rig::messages(u, "Snoozed").size(), 0u);
  EXPECT_EQ(rig::messages(u, "INBOX").size(), 3u);
}

// An attachment saved, and the list's older rows loaded, once each.
TEST_F(Once, AttachmentAndOlderRows) {
  rig::User u = rig::new_user();
  rig::seed(u, "INBOX", 51, [](size_t i) {
    return message("Alice <alice@example.net>", "Row " + std::to_string(i + 1),
                   "Mon, 01 Jan 2024 10:" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1) + ":00 +0000",
                   "text/plain", "Hi");
  });
  rig::append(u, "INBOX",
              "From: Bob <bob@example.net>\r\nTo: user@example.org\r\nSubject: With file\r\n"
              "Date: Tue, 02 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
              "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nSee file\r\n"
              "--b\r\nContent-Type: text/plain; name=notes.txt\r\nContent-Disposition: attachment; filename=notes.txt\r\n"
              "\r\nsome notes\r\n--b--\r\n");
  start();
  add_account(u, "user@example.org", "");
  until("return document.querySelectorAll('#messages li:not(.placeholder)').length === 50");
  count_commands();

  const std::string file_button = "Array.from(document.querySelectorAll('#r-attachments button'))"
                                  ".find((b) => b.textContent.includes('notes.txt') || b.classList.contains('busy'))";
  run_case({"save an attachment", [&] { open_subject("With file"); }, "save_attachment",
            js(file_button + ".click()"),
            "const b = " + file_button + "; return b.disabled && b.textContent === 'Saving…'",
            "return document.getElementById('toast').textContent.startsWith('Saved to')"});
  const std::filesystem::path path =
      session_->run("return document.getElementById('toast').textContent.slice('Saved to '.length)").get<std::string>();
  size_t saved = 0;
  for (const auto& e : std::filesystem::directory_iterator(path.parent_path()))
    saved += e.path().filename().string().starts_with("notes");
  EXPECT_EQ(saved, 1u) << path;

  run_case({"load older messages", [] {}, "messages", js("document.getElementById('more-btn').click()"),
            "const b = document.getElementById('more-btn'); return b.disabled && b.textContent === 'Loading…'",
            "return document.getElementById('more-btn').hidden"});
  Json rows = subjects();
  EXPECT_EQ(rows.size(), 52u);
  std::vector<std::string> names;
  for (const auto& r : rows) names.push_back(r.get<std::string>());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << rows;
}

// A scheduled message sent now goes out once.
TEST_F(Once, SendScheduledNow) {
  rig::User u = rig::new_user();
  start();
  add_account(u, "user@example.org", "");
  until("return !document.getElementById('compose-btn').disabled");
  click("#compose-btn");
  session_->run(R"JS(
    const form = document.getElementById('compose-form');
    form.elements.namedItem('to').value = 'dave@example.com';
    form.elements.namedItem('subject').value = 'Later';
    document.getElementById('schedule-btn').click();
    Array.from(document.querySelectorAll('#time-presets button'))
      .find((b) => b.textContent.startsWith('Tomorrow morning')).click();
  )JS");
  until("return !document.getElementById('compose-dlg').open");
  open_folder("Scheduled");
  listed({"Later"});
  open_subject("Later");
  count_commands();
  run_case({"send now", [] {}, "send_scheduled_now",
            js("document.querySelector('#reader-msg button[data-act=sendnow]').click()"),
            "const b = document.querySelector('#reader-msg button[data-act=sendnow]');"
            "return b.disabled && b.classList.contains('busy')",
            "return document.querySelector('#messages li.placeholder')?.textContent === 'No messages'"});
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(rig::deliveries(u.name).size(), 1u);
}

// The folder dialog, the folder tools of the sidebar and of the settings,
// the account form's removal and the password dialog.
TEST_F(Once, FoldersAccountAndPassword) {
  rig::User u = rig::new_user();
  for (const char* name : {"Work", "Old", "Older"}) rig::create_folder(u, name);
  start();
  add_account(u, "user@example.org", "");
  until("return Array.from(document.querySelectorAll('#accounts .folder'), (r) => r.title).includes('Older')");
  count_commands();

  const auto row_tool = [](const std::string& folder, int n) {
    return "Array.from(document.querySelectorAll('#accounts .folder')).find((r) => r.title === '" + folder +
           "').querySelectorAll('.ftools button')[" + std::to_string(n) + "].click();";
  };
  const auto settings_delete = [](const std::string& folder) {
    return "Array.from(document.querySelectorAll('#settings-folders li'))"
           ".find((li) => li.querySelector('.grow').textContent === '" + folder + "')?.querySelector('button.danger')";
  };
  const Case cases[] = {
      {"mark all as read from the folder menu", [] {}, "messages",
       js(R"JS(
         const row = Array.from(document.querySelectorAll('#accounts .folder')).find((r) => r.title === 'Inbox');
         row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 50, clientY: 50 }));
         Array.from(document.querySelectorAll('#ctx-menu button')).find((b) => b.textContent === 'Mark all as read')
           .click();
       )JS"),
       "return document.getElementById('toast').textContent.startsWith('Marking')",
       "return document.getElementById('toast').textContent === 'Marked as read'"},
      {"rename by Enter in the folder dialog",
       [&] {
         session_->run(row_tool("Work", 0));
         until("return document.getElementById('folder-dlg').open");
         session_->run("document.querySelector('#folder-form [name=name]').value = 'Projects'");
       },
       "rename_folder", [&] { press("\uE007"); },
       "const b = document.querySelector('#folder-form button[type=submit]');"
       "return b.disabled && b.textContent === 'Saving…'",
       "return !document.getElementById('folder-dlg').open"},
      // Two clicks arm the delete and make it; two more would again.
      {"delete from the sidebar", [] {}, "delete_folder", js(row_tool("Old", 1) + row_tool("Old", 1)),
       "return document.getElementById('toast').textContent.startsWith('Deleting')",
       "return document.getElementById('toast').textContent.endsWith('deleted')"},
      {"create in the settings",
       [&] {
         click("#settings-btn");
         click(".tabs button[data-tab=folders]");
         session_->run("document.getElementById('new-folder-name').value = 'Fresh'");
       },
       "create_folder", js("document.getElementById('new-folder-btn').click()"),
       "const b = document.getElementById('new-folder-btn'); return b.disabled && b.classList.contains('busy')",
       "return document.getElementById('new-folder-name').value === ''"},
      {"delete in the settings", js(settings_delete("Older") + ".click()"), "delete_folder",
       js(settings_delete("Older") + ".click()"),
       "return " + settings_delete("Older") + "?.textContent === 'Deleting…'",
       "return !Array.from(document.querySelectorAll('#settings-folders .grow'), (e) => e.textContent).includes('Older')"},
      {"change password", js("document.querySelector('.tabs button[data-tab=accounts]').click()"), "password_plan",
       js("Array.from(document.querySelectorAll('#settings-accounts button'))"
          ".find((b) => b.textContent === 'Change password').click()"),
       "return !document.getElementById('password-dlg').open",
       "return document.getElementById('password-dlg').open"},
      {"save the new password by Enter",
       [&] {
         session_->run("document.querySelector('#password-form [name=saved]').value = 'secret-pw';"
                       "document.querySelector('#password-form [name=saved]').focus()");
       },
       "save_new_password", [&] { press("\uE007"); },
       "const b = document.getElementById('password-save'); return b.disabled && b.textContent === 'Saving…'",
       "return !document.getElementById('password-dlg').open"},
      {"remove the account",
       [&] {
         click("#settings-close");
         session_->run("document.querySelector('#accounts .acct-head button').click()");
         until("return document.getElementById('account-dlg').open");
         session_->run("document.getElementById('account-remove').click()");
       },
       "remove_account", js("document.getElementById('account-remove').click()"),
       "const b = document.getElementById('account-remove'); return b.disabled && b.textContent === 'Removing…'",
       "return !document.getElementById('account-dlg').open"},
  };
  for (const Case& c : cases) run_case(c);

  auto all = rig::folders(u);
  EXPECT_NE(std::find(all.begin(), all.end(), "Projects"), all.end());
  EXPECT_NE(std::find(all.begin(), all.end(), "Fresh"), all.end());
  for (const char* gone : {"Work", "Old", "Older"}) EXPECT_EQ(std::find(all.begin(), all.end(), gone), all.end());
}

}  // namespace
