// The real page in the real engine: the test shell under Xvfb, driven by
// WebKitWebDriver, with accounts on the rig's Dovecot and SMTP servers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "page.hpp"
#include "rig.hpp"

namespace {

using corvelline::Json;
using pagetest::message;
using pagetest::PageTest;
using namespace std::chrono_literals;

// Every way a message body could try to run script or leave the frame.
const char* const kHostile =
    "<p id=\"hello\">Hostile body</p>"
    "<script>parent.pwned = 'script'</script>"
    "<img src=\"data:,x\" onerror=\"parent.pwned = 'onerror'\" onload=\"parent.pwned = 'onload'\">"
    "<svg onload=\"parent.pwned = 'svg'\"></svg>"
    "<iframe srcdoc=\"<script>parent.parent.pwned = 'inner'</script>\"></iframe>"
    "<a href=\"javascript:parent.pwned = 'link'\">js link</a> "
    "<a href=\"mailto:carol%40example.com?subject=Hi\">mail link</a>";

TEST_F(PageTest, StartsWithoutAccounts) {
  start();
  // wire() ran to its end, then the provider directory came through the
  // bridge, and list_accounts answered with no accounts.
  Json options = until(R"JS(
    const options = document.querySelector('#account-form select[name=provider]').options;
    return options.length > 1 && Array.from(options, (o) => o.value);
  )JS");
  ASSERT_EQ(options.size(), 24u) << options;
  EXPECT_EQ(options[0], "");
  EXPECT_EQ(options[1], "ours");
  EXPECT_EQ(options[23], "custom");
  Json look = session_->run(R"JS(
    return [document.getElementById('app').className,
            document.getElementById('compose-btn').disabled,
            document.querySelector('#reader-empty p').hidden,
            document.getElementById('accounts').children.length,
            document.getElementById('toast').hidden];
  )JS");
  EXPECT_EQ(look, Json({"pane-right nav-full", true, false, 0, true}));
  // The view options take effect at once and are kept; the start itself
  // kept nothing.
  EXPECT_EQ(kept_settings(), nullptr);
  click("#view-btn");
  click("#view-menu input[name=pane][value=off]");
  EXPECT_EQ(session_->run("return document.getElementById('app').className"), "pane-off nav-full");
  settings_kept({{"view", {{"pane", "off"}, {"nav", "full"}, {"tint", "color"}}}});
}

TEST_F(PageTest, ReadsAnAccountAddedThroughTheForm) {
  rig::User u = rig::new_user();
  rig::append(u, "INBOX",
              message("Alice Example <alice@example.net>", "Quarterly plans", "Mon, 01 Jan 2024 10:00:00 +0000",
                      "text/plain", "Hello there, the plans are attached."),
              "\\Seen");
  rig::append(u, "INBOX",
              message("Mallory <mallory@example.net>", "Totally harmless", "Tue, 02 Jan 2024 10:00:00 +0000",
                      "text/html", kHostile));
  rig::append(u, "INBOX",
              message("Bob <bob@example.net>", "Lunch?", "Wed, 03 Jan 2024 10:00:00 +0000", "text/plain", "Noon?"),
              "\\Flagged");

  start();
  add_account(u);

  // The sidebar shows the account with its folders; the inbox opens, newest
  // first, with the unread message marked.
  Json folders = until(R"JS(
    const names = Array.from(document.querySelectorAll('#accounts .folder .fname'), (e) => e.textContent);
    return names.includes('Snoozed') && names;
  )JS");
  EXPECT_EQ(folders, Json({"Inbox", "Starred", "Snoozed", "Scheduled", "Sent", "Archive", "Spam", "Trash", "New folder"}));
  until("return document.querySelectorAll('#messages li:not(.placeholder)').length === 3");
  EXPECT_EQ(subjects(), Json({"Lunch?", "Totally harmless", "Quarterly plans"}));
  EXPECT_EQ(session_->run(R"JS(
    return [document.getElementById('list-title').textContent,
            Array.from(document.querySelectorAll('#messages li'), (li) => li.className),
            document.querySelector('#messages li .flag') !== null,
            document.querySelector('#accounts .folder.active .fname').textContent];
  )JS"),
            Json({"Inbox · user@example.org", {"unread", "unread", ""}, true, "Inbox"}));
  until("return document.querySelector('#accounts .folder.active .count')?.textContent === '2'");

  // A plain message opens in the frame and counts as read.
  click("#messages li:nth-child(3)");
  until("return document.getElementById('r-subject').textContent === 'Quarterly plans'");
  until(R"JS(
    const body = document.getElementById('r-body').contentDocument.body;
    return body && body.textContent.includes('the plans are attached');
  )JS");
  EXPECT_EQ(session_->run("return document.getElementById('r-from').textContent"), "Alice Example");

  // The hostile one shows, and nothing of it runs.
  click("#messages li:nth-child(2)");
  until(R"JS(
    const body = document.getElementById('r-body').contentDocument.body;
    return body && body.textContent.includes('Hostile body');
  )JS");
  Json frame = session_->run(R"JS(
    const f = document.getElementById('r-body');
    return [String(window.pwned), f.getAttribute('sandbox'),
            f.contentDocument.querySelector('meta[http-equiv=Content-Security-Policy]').content,
            document.querySelector('#messages li:nth-child(2)').className];
  )JS");
  EXPECT_EQ(frame, Json({"undefined", "allow-same-origin",
                         "default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:; "
                         "frame-src corvelline://app/logo.svg",
                         "active"}));
  // Even markup the core would never let through stays inert in the frame.
  session_->run(R"JS(
    state.open = Object.assign({}, state.open, { html: arguments[0] });
    renderReader();
  )JS",
                {kHostile});
  until(R"JS(
    const body = document.getElementById('r-body').contentDocument.body;
    return body && body.querySelector('script') !== null;
  )JS");
  session_->run(R"JS(
    Array.from(document.getElementById('r-body').contentDocument.links).find((a) => a.textContent === 'js link').click();
  )JS");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(session_->run("return String(window.pwned)"), "undefined");

  // A mail link in the message opens compose for its address, without the
  // query part; the page itself stays where it is.
  session_->command("POST", "/frame", {{"id", session_->run("return document.getElementById('r-body')")}});
  click_link("mail link");
  session_->command("POST", "/frame/parent");
  until("return document.getElementById('compose-dlg').open");
  EXPECT_EQ(session_->run(R"JS(
    return [document.querySelector('#compose-form [name=to]').value,
            document.querySelector('#compose-form [name=subject]').value, location.href];
  )JS"),
            Json({"carol@example.com", "", "corvelline://app/index.html"}));
}

TEST_F(PageTest, ReaderActionsReachTheServer) {
  rig::User u = rig::new_user();
  for (const char* subject : {"One", "Two", "Three"})
    rig::append(u, "INBOX",
                message("Alice <alice@example.net>", subject, "Mon, 01 Jan 2024 10:00:00 +0000", "text/plain", subject));
  start();
  add_account(u);
  until("return document.querySelectorAll('#messages li:not(.placeholder)').length === 3");
  auto folder = [&](const std::string& title) {
    session_->run("Array.from(document.querySelectorAll('#accounts .folder')).find((r) => r.title === arguments[0]).click()",
                  {title});
  };
  auto reading = [&](const std::string& subject) {
    until("return state.open !== null && document.getElementById('r-subject').textContent === arguments[0]", {subject});
  };
  auto listed = [&](const Json& expected) {
    until("return JSON.stringify(Array.from(document.querySelectorAll('#messages li:not(.placeholder) .subj'), "
          "(e) => e.textContent)) === arguments[0]",
          {expected.dump()});
  };

  // Flag: the server keeps the mark and the starred view lists it.
  click("#messages li:nth-child(1)");
  reading("Three");
  click("#reader-msg button[data-act=flag]");
  until("return document.querySelector('#reader-msg button[data-act=flag]').textContent === '★ Unflag'");
  auto inbox = rig::messages(u, "INBOX");
  ASSERT_EQ(inbox.size(), 3u);
  EXPECT_NE(std::find(inbox[2].flags.begin(), inbox[2].flags.end(), "\\Flagged"), inbox[2].flags.end());
  folder("Starred");
  until("return document.getElementById('list-title').textContent === 'Starred · user@example.org'");
  listed({"Three"});

  // Archive moves the message and opens the next older one.
  folder("Inbox");
  listed({"Three", "Two", "One"});
  click("#messages li:nth-child(2)");
  reading("Two");
  click("#reader-msg button[data-act=archive]");
  listed({"Three", "One"});
  reading("One");
  EXPECT_EQ(rig::messages(u, "Archive").size(), 1u);

  // The Delete key moves the open message to the trash.
  session_->command("POST", "/actions",
                    {{"actions", Json::array({{{"type", "key"},
                                               {"id", "keys"},
                                               {"actions", Json::array({{{"type", "keyDown"}, {"value", "\uE017"}},
                                                                        {{"type", "keyUp"}, {"value", "\uE017"}}})}}})}});
  listed({"Three"});
  reading("Three");
  EXPECT_EQ(rig::messages(u, "Trash").size(), 1u);

  // Snooze through the time menu hides it in the Snoozed folder.
  click("#reader-msg button[data-act=snooze]");
  until("return !document.getElementById('time-menu').hidden");
  EXPECT_EQ(session_->run("return document.getElementById('time-title').textContent"), "Snooze until");
  session_->run(
      "Array.from(document.querySelectorAll('#time-presets button'))"
      ".find((b) => b.textContent.startsWith('Tomorrow morning')).click()");
  until("return document.querySelector('#messages li.placeholder')?.textContent === 'No messages'");
  EXPECT_EQ(session_->run("return [document.getElementById('reader-msg').hidden, document.getElementById('time-menu').hidden]"),
            Json({true, true}));
  auto snoozed = rig::messages(u, "Snoozed");
  ASSERT_EQ(snoozed.size(), 1u);
  EXPECT_TRUE(rig::messages(u, "INBOX").empty());
}

TEST_F(PageTest, ComposeSendsThroughTheAccountsServer) {
  rig::User u = rig::new_user();
  start();
  add_account(u);
  open_compose();
  fill_compose({{"to", "Dave <dave@example.com>; erin@example.com"}, {"subject", "Plans for Friday"}});
  session_->run(
      "document.getElementById('editor').contentDocument.body.innerHTML = '<p>See you <b>then</b></p><p>Dave</p>'");
  click("#send-btn");
  until("return !document.getElementById('compose-dlg').open && document.getElementById('toast').textContent");
  EXPECT_EQ(session_->run("return document.getElementById('toast').textContent"), "Sent");

  auto sent = rig::wait_deliveries(u.name, 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].mail_from, "user@example.org");
  EXPECT_EQ(sent[0].rcpts, (std::vector<std::string>{"dave@example.com", "erin@example.com"}));
  EXPECT_NE(sent[0].data.find("Subject: Plans for Friday"), std::string::npos) << sent[0].data;
  EXPECT_NE(sent[0].data.find("See you <b>then</b>"), std::string::npos) << sent[0].data;
  EXPECT_NE(sent[0].data.find("See you then\r\n\r\nDave"), std::string::npos) << sent[0].data;

  // A refused draft keeps the dialog open with the core's text.
  click("#compose-btn");
  click("#send-btn");
  until("return document.getElementById('compose-error').textContent");
  EXPECT_EQ(session_->run(R"JS(
    return [document.getElementById('compose-error').textContent, document.getElementById('compose-dlg').open,
            document.getElementById('send-btn').textContent, document.getElementById('send-btn').disabled];
  )JS"),
            Json({"add at least one recipient", true, "Send", false}));
}

}  // namespace
