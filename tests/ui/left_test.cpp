// Answers that come back after the user has left the dialog or the view
// they were asked from: they change nothing that the user now has in front
// of them. The real page against the rig, with each answer held back while
// the user moves on.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "rig.hpp"
#include "views.hpp"

namespace {

using corvelline::Json;
using pagetest::message;
using namespace std::chrono_literals;

class Left : public pagetest::ViewTest {
 protected:
  // Opens the account form of the account that is already there.
  void open_own_settings() {
    session_->run("document.querySelector('#accounts .acct-head button').click()");
    until("return document.getElementById('account-dlg').open");
  }
};

TEST_F(Left, DialogsAndViewsLeftBeforeTheAnswer) {
  rig::User u = rig::new_user();
  rig::append(u, "INBOX",
              message("Bob <bob@example.net>", "Hello", "Tue, 02 Jan 2024 10:00:00 +0000", "text/plain", "Hi"));
  rig::create_folder(u, "Work");
  rig::create_folder(u, "Notes");
  start();
  add_account(u, "user@example.org", "");
  listed({"Hello"});
  until("return Array.from(document.querySelectorAll('#accounts .folder'), (r) => r.title).includes('Work')");
  const std::string own_host = rig::host;
  const std::string change_password = R"JS(
    Array.from(document.querySelectorAll('#settings-accounts li'))
      .find((li) => li.querySelector('b').textContent === arguments[0])
      .querySelectorAll('button')[1].click();
  )JS";

  struct Case {
    std::string name;
    std::string command;           // the command whose answer is held
    std::function<void()> ask;     // asks for it
    std::function<void()> leave;   // leaves for something else
    std::string settled;           // JS: true once the held answer has been taken in
    std::string still;             // JS: true when what the user moved on to is untouched
  };
  const Case cases[] = {
      {"send, then a new compose", "send",
       [&] {
         click("#compose-btn");
         session_->run(R"JS(
           const form = document.getElementById('compose-form');
           form.elements.namedItem('to').value = 'dave@example.com';
           form.elements.namedItem('subject').value = 'First draft';
           document.getElementById('send-btn').click();
         )JS");
       },
       [&] {
         click("#compose-cancel");
         click("#compose-btn");
         session_->run("document.querySelector('#compose-form [name=subject]').value = 'Second draft'");
       },
       "return document.getElementById('toast').textContent === 'Sent'",
       "return document.getElementById('compose-dlg').open && "
       "document.querySelector('#compose-form [name=subject]').value === 'Second draft'"},
      {"sign in, then another account's settings", "save_account",
       [&] {
         click("#compose-cancel");
         open_account_form();
         fill_account_form(u, "second@example.org", "");
         session_->run("document.getElementById('account-save').click()");
       },
       [&] {
         click("#account-cancel");
         open_own_settings();
       },
       "return document.getElementById('toast').textContent === 'second@example.org is ready'",
       "return document.getElementById('account-dlg').open && "
       "document.querySelector('#account-form [name=email]').value === 'user@example.org'"},
      {"server suggestion, then another account's settings", "guess_settings",
       [&] {
         click("#account-cancel");
         open_account_form();
         enter_email("someone@nowhere.example");
       },
       [&] {
         click("#account-cancel");
         open_own_settings();
       },
       "return true",
       "return document.getElementById('account-dlg').open && "
       "document.querySelector('#account-form [name=imap_host]').value === arguments[0] && "
       "document.getElementById('provider-note').textContent === ''"},
      {"rename, then another folder's dialog", "rename_folder",
       [&] {
         click("#account-cancel");
         session_->run(R"JS(
           Array.from(document.querySelectorAll('#accounts .folder')).find((r) => r.title === 'Work')
             .querySelector('.ftools button').click();
           document.querySelector('#folder-form [name=name]').value = 'Projects';
           document.querySelector('#folder-form button[type=submit]').click();
         )JS");
       },
       [&] {
         click("#folder-cancel");
         session_->run(R"JS(
           Array.from(document.querySelectorAll('#accounts .folder')).find((r) => r.title === 'Notes')
             .querySelector('.ftools button').click();
         )JS");
       },
       "return document.getElementById('toast').textContent === 'Folder renamed'",
       "return document.getElementById('folder-dlg').open && "
       "document.getElementById('folder-title').textContent === 'Rename \"Notes\"'"},
      {"a message that cannot be opened, then another folder", "open_message",
       [&] {
         click("#folder-cancel");
         session_->run("document.getElementById('toast').textContent = ''; openMessage(424242)");
       },
       [&] { open_folder("Notes"); },
       "return true",
       "return document.getElementById('toast').textContent === '' && "
       "document.getElementById('list-title').textContent.startsWith('Notes')"},
      {"new password saved, then another account's password dialog", "save_new_password",
       [&] {
         click("#settings-btn");
         click(".tabs button[data-tab=accounts]");
         session_->run(change_password, {"user@example.org"});
         until("return document.getElementById('password-dlg').open");
         session_->run(R"JS(
           document.querySelector('#password-form [name=saved]').value = arguments[0];
           document.getElementById('password-save').click();
         )JS",
                       {u.password});
       },
       [&] {
         click("#password-cancel");
         session_->run(change_password, {"second@example.org"});
         until("return document.getElementById('password-dlg').open");
       },
       "return document.getElementById('toast').textContent === 'New password saved'",
       "return document.getElementById('password-dlg').open && "
       "document.getElementById('pw-account').textContent === 'second@example.org'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hold(c.command);
    c.ask();
    await_held();
    c.leave();
    release();
    until(c.settled);
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(session_->run(c.still, {own_host}), true);
  }
  EXPECT_EQ(rig::deliveries(u.name).size(), 1u);
}

}  // namespace
