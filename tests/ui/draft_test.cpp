// Nothing typed into a draft is lost, and no command left behind holds back
// the next one: Escape and the window's close button ask before they drop a
// typed draft, a send or a sign-in that the user walked away from leaves the
// next opening free, a send that fails after the user left its draft brings
// the draft back, and the signature stays a block of its own. The real page
// with real keys and pointer on the X server, against the rig and servers
// on loopback that accept and never answer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "parsed.hpp"
#include "proxy.hpp"
#include "rig.hpp"
#include "views.hpp"

namespace {

using corvelline::Json;
using pagetest::message;
using namespace std::chrono_literals;

const char* const kDialogOpen = "return document.getElementById('compose-dlg').open";
const char* const kDiscardText = "return document.getElementById('compose-cancel').textContent";

class Drafts : public pagetest::ViewTest {
 protected:
  void set_field(const std::string& selector, const std::string& value) {
    session_->run("document.querySelector(arguments[0]).value = arguments[1]", {selector, value});
  }
  bool dialog_open() { return session_->run(kDialogOpen).get<bool>(); }
  // The text of the editor's blocks: the writing block, the signature.
  Json editor_part(const std::string& selector) {
    return session_->run(
        "const e = document.getElementById('editor').contentDocument.querySelector(arguments[0]);"
        "return e ? e.textContent : null",
        {selector});
  }

  // Adds the rig user's account under `email`, with `signature` and, when
  // given, another incoming or outgoing server port.
  void add_account_with(const rig::User& u, const std::string& email, const std::string& signature,
                        const Json& changes = Json::object()) {
    Json fields = changes;
    fields["signature"] = signature;
    add_account(u, email, "", fields);
    until("return Array.from(document.querySelectorAll('#accounts .addr'), (e) => e.textContent).includes(arguments[0])",
          {email});
  }

  // The program, with its accounts loaded and compose usable.
  void start_ready() {
    start();
    until("return !document.getElementById('compose-btn').disabled");
  }
};

// Escape drops a draft only when nothing was typed into it; a typed one
// goes on the second press, whichever field or frame has the focus.
TEST_F(Drafts, EscapeAsksBeforeATypedDraftGoes) {
  rig::User u = rig::new_user();
  rig::append(u, "INBOX", message("Bob <bob@example.net>", "Hello", "Tue, 02 Jan 2024 10:00:00 +0000", "text/plain",
                                  "Hi there"));
  start();
  add_account(u);
  listed({"Hello"});
  const std::filesystem::path file = home_ + "/notes.txt";
  std::ofstream(file) << "some notes";

  struct Case {
    const char* name;
    std::function<void()> open;
    std::function<void()> touch;  // what the user does before Escape
    bool asks;
  };
  const auto new_mail = [&] { open_compose(); };
  const auto in_editor = [&] {
    click("#editor");
    until("return document.activeElement.id === 'editor'");
  };
  const Case cases[] = {
      {"untouched, focus in To", new_mail, [] {}, false},
      {"untouched reply, focus in the editor",
       [&] {
         click("#messages li:nth-child(1)");
         until("return state.open !== null");
         click("#reader-msg button[data-act=reply]");
         editor_html();
       },
       in_editor, false},
      {"typed into To", new_mail, [&] { x_type("bob"); }, true},
      {"typed into Subject", new_mail,
       [&] {
         click("#compose-form [name=subject]");
         x_type("plans");
       },
       true},
      {"typed into the editor", new_mail,
       [&] {
         in_editor();
         x_type("dear bob");
       },
       true},
      {"a file attached", new_mail,
       [&] {
         session_->command("POST", "/element/" + element("#attach-input") + "/value", {{"text", file.string()}});
         until("return document.querySelectorAll('#compose-files li').length === 1");
         session_->run("document.querySelector('#compose-form [name=to]').focus()");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.open();
    c.touch();
    x_key("Escape");
    std::this_thread::sleep_for(500ms);
    if (c.asks) {
      ASSERT_TRUE(dialog_open()) << "one Escape dropped a typed draft";
      EXPECT_EQ(session_->run(kDiscardText), "Press Escape again to discard");
      x_key("Escape");
    }
    until("return !document.getElementById('compose-dlg').open");
    // The next opening starts unarmed.
    open_compose();
    EXPECT_EQ(session_->run(kDiscardText), "Discard");
    click("#compose-cancel");
  }
}

// A key held down is one press, wherever the focus is: Escape held in a
// typed draft asks once and keeps the draft; the next press discards it.
TEST_F(Drafts, HoldingEscapeIsOnePress) {
  rig::User u = rig::new_user();
  start();
  add_account(u);
  struct Case {
    const char* name;
    std::function<void()> focus;
  };
  const auto focus = [&](const std::string& selector) {
    return [this, selector] { session_->run("document.querySelector(arguments[0]).focus()", {selector}); };
  };
  const Case cases[] = {
      {"To", focus("#compose-form [name=to]")},
      {"Subject", focus("#compose-form [name=subject]")},
      {"From", focus("#compose-form [name=account]")},
      {"Send", focus("#send-btn")},
      {"editor",
       [&] {
         click("#editor");
         until("return document.activeElement.id === 'editor'");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_compose();
    x_type("bob");
    until("return document.querySelector('#compose-form [name=to]').value === 'bob'");
    c.focus();
    pagetest::x_key_held(engine_->display(), "Escape", 1500);
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(dialog_open()) << "a held Escape dropped a typed draft";
    EXPECT_EQ(session_->run(kDiscardText), "Press Escape again to discard");
    x_key("Escape");
    until("return !document.getElementById('compose-dlg').open");
  }
}

// While a draft is being sent (its server is slow to answer) it cannot be
// changed, and shows it: keys typed into the editor or a field, and a paste,
// change nothing, and what goes out is what was shown. When the send fails,
// the draft opens for editing again.
TEST_F(Drafts, ADraftBeingSentCannotChange) {
  rig::User u = rig::new_user();
  corvelline::testing::Relay slow(rig::smtp_tls().port);
  start();
  add_account_with(u, "user@example.org", "",
                   {{"smtp_port", std::to_string(slow.port())}, {"smtp_security", "tls"}});
  pagetest::OtherProgram clipboard(engine_->display(), {"clipboard", "<p>Pasted words</p>", "Pasted words"});
  ASSERT_EQ(clipboard.line(), "ready");
  const auto locked = [&] {
    return session_->run(R"JS(
      const form = document.getElementById('compose-form');
      const f = (name) => form.elements.namedItem(name);
      return [form.classList.contains('sending'), f('to').readOnly, f('cc').readOnly, f('subject').readOnly,
              f('account').disabled, document.getElementById('attach-input').disabled,
              Array.from(document.querySelectorAll('.editor-bar button')).every((b) => b.disabled),
              document.getElementById('editor').contentDocument.body.isContentEditable === false,
              getComputedStyle(form.elements.namedItem('to')).opacity !== '1'];
    )JS");
  };
  const Json all_locked = Json::array({true, true, true, true, true, true, true, true, true});
  const Json none_locked = Json::array({false, false, false, false, false, false, false, false, false});
  const auto type_everywhere = [&] {
    click("#editor");
    x_type("more");
    pagetest::x_keys(engine_->display(), {"Control_L", "v"});
    click("#compose-form [name=to]");
    x_type("x");
    click("#compose-form [name=subject]");
    x_type("y");
    std::this_thread::sleep_for(700ms);
  };

  open_compose();
  set_field("#compose-form [name=to]", "dave@example.com");
  set_field("#compose-form [name=subject]", "Slow");
  click("#editor");
  x_type("hello dave");
  until("return document.getElementById('editor').contentDocument.body.textContent === 'hello dave'");
  EXPECT_EQ(locked(), none_locked);
  slow.hold();
  click("#send-btn");
  until("return document.getElementById('send-btn').textContent === 'Sending…'");
  EXPECT_EQ(locked(), all_locked);
  type_everywhere();
  EXPECT_EQ(editor_text(), "hello dave");
  EXPECT_EQ(session_->run(R"JS(
    const form = document.getElementById('compose-form');
    return [form.elements.namedItem('to').value, form.elements.namedItem('subject').value];
  )JS"),
            Json({"dave@example.com", "Slow"}));
  slow.release();
  until("return !document.getElementById('compose-dlg').open && document.getElementById('toast').textContent === 'Sent'");
  auto got = rig::wait_deliveries(u.name, 1);
  ASSERT_EQ(got.size(), 1u);
  const auto sent = corvelline::smtp::testing::parse(got[0].data);
  EXPECT_EQ(sent.subject, "Slow");
  ASSERT_EQ(sent.leaves.size(), 2u);
  EXPECT_EQ(sent.leaves[0].content, "hello dave");

  // A send that fails gives the draft back for editing, as it was.
  open_compose();
  EXPECT_EQ(locked(), none_locked);
  set_field("#compose-form [name=to]", "erin@example.com");
  click("#editor");
  x_type("second");
  until("return document.getElementById('editor').contentDocument.body.textContent === 'second'");
  slow.hold();
  click("#send-btn");
  until("return document.getElementById('send-btn').textContent === 'Sending…'");
  type_everywhere();
  slow.cut();
  until("return document.getElementById('compose-error').textContent !== ''");
  EXPECT_EQ(locked(), none_locked);
  EXPECT_EQ(editor_text(), "second");
  click("#editor");
  x_type("try");
  until("return document.getElementById('editor').contentDocument.body.textContent === 'secondtry'");
  click("#compose-form [name=subject]");
  x_type("again");
  until("return document.querySelector('#compose-form [name=subject]').value === 'again'");
}

// The window's close button: a typed draft, or a message still being sent,
// keeps the window open and asks, a second close closes it; an untouched
// draft, or none, closes at once; and a page that does not answer cannot
// keep the window open.
TEST_F(Drafts, ClosingTheWindowAsksBeforeUnsentMailGoes) {
  rig::User u = rig::new_user();
  start();
  add_account(u);
  session_.reset();

  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string asked;  // JS: true once the page has asked; "" when it closes at once
  };
  const std::string asks_on_discard = "return document.getElementById('compose-cancel').textContent === "
                                      "'Close the window again to discard' && "
                                      "document.querySelector('#compose-form [name=to]').value === 'bob'";
  const auto typed = [&] {
    open_compose();
    x_type("bob");
    until("return document.querySelector('#compose-form [name=to]').value === 'bob'");
  };
  const Case cases[] = {
      {"no draft", [] {}, ""},
      {"untouched draft", [&] { open_compose(); }, ""},
      {"typed draft", typed, asks_on_discard},
      // Its answer is held back in the page, as from a server that is slow.
      {"draft left while it is sent",
       [&] {
         open_compose();
         set_field("#compose-form [name=to]", "dave@example.com");
         hold("send");
         click("#send-btn");
         await_held();
         // Closed, and its close handled (a task of its own, which a
         // close request of the window could otherwise overtake).
         session_->run("document.getElementById('compose-dlg').addEventListener('close', "
                       "() => { window.composeClosed = true; }, { once: true })");
         click("#compose-cancel");
         until("return window.composeClosed === true");
       },
       "return document.getElementById('toast').textContent.startsWith('A message is not sent yet')"},
      {"typed draft, page stuck",
       [&] {
         typed();
         session_->run("setTimeout(() => { const end = Date.now() + 60000; while (Date.now() < end); }, 50)");
         std::this_thread::sleep_for(300ms);
       },
       ""},
  };
  const auto closed_within = [&](std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (pagetest::x_window_open(engine_->display()) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(100ms);
    return !pagetest::x_window_open(engine_->display());
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_ready();
    c.prepare();
    const auto asked_at = std::chrono::steady_clock::now();
    pagetest::x_close_window(engine_->display());
    if (!c.asked.empty()) {
      // Longer than the window waits for the page's answer.
      std::this_thread::sleep_for(3500ms);
      ASSERT_TRUE(pagetest::x_window_open(engine_->display())) << "the window closed over unsent mail";
      EXPECT_EQ(session_->run(c.asked), true);
      // The page takes a second close for 6 seconds after it asked; a
      // loaded machine may have let that pass, and then it asks again.
      const bool in_time = std::chrono::steady_clock::now() - asked_at < 5s;
      pagetest::x_close_window(engine_->display());
      if (!in_time && !closed_within(3s)) pagetest::x_close_window(engine_->display());
    }
    EXPECT_TRUE(closed_within(10s)) << "the window stayed open";
    session_.reset();
  }
}

// A sign-in left behind by Cancel (its server never answers) holds back
// nothing: the next opening of the form signs in at once. So with every
// dialog whose command the user walks away from: the folder dialog, the
// settings' new folder and the password dialog.
TEST_F(Drafts, ACommandLeftBehindHoldsBackNoNewOpening) {
  rig::User u = rig::new_user();
  rig::create_folder(u, "Work");
  rig::create_folder(u, "Old");
  rig::Script silent({});  // accepts connections and never says a word
  start();
  open_account_form();
  fill_account_form(u, "user@example.org", "Test User",
                    {{"imap_host", "127.0.0.1"}, {"imap_port", std::to_string(silent.port())}});
  click("#account-save");
  until("return document.getElementById('account-save').textContent === 'Checking…'");
  click("#account-cancel");

  open_account_form();
  EXPECT_EQ(session_->run("const b = document.getElementById('account-save'); return [b.disabled, b.textContent]"),
            Json({false, "Sign in"}));
  fill_account_form(u, "user@example.org", "Test User");
  const auto asked = std::chrono::steady_clock::now();
  click("#account-save");
  EXPECT_EQ(session_->run("return document.getElementById('account-save').textContent"), "Checking…");
  until("return !document.getElementById('account-dlg').open");
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 20s);
  until("return Array.from(document.querySelectorAll('#accounts .folder'), (r) => r.title).includes('Old')");

  struct Case {
    const char* name;
    std::string command;
    std::function<void()> open;   // opens the dialog, ready to press
    std::string press;            // JS: the press that starts the command
    std::function<void()> leave;  // closes the dialog
    std::string free;             // JS: the control, free again
  };
  const auto row_tool = [](const std::string& folder) {
    return "Array.from(document.querySelectorAll('#accounts .folder')).find((r) => r.title === '" + folder +
           "').querySelectorAll('.ftools button')[0].click()";
  };
  int renamed = 0;
  const Case cases[] = {
      {"folder dialog", "rename_folder",
       [&] {
         session_->run(row_tool(renamed ? "Old" : "Work"));
         until("return document.getElementById('folder-dlg').open");
         set_field("#folder-form [name=name]", renamed++ ? "Older" : "Projects");
       },
       "document.querySelector('#folder-form button[type=submit]').click()", [&] { click("#folder-cancel"); },
       "const b = document.querySelector('#folder-form button[type=submit]'); return !b.disabled && b.textContent === 'Save'"},
      {"new folder in the settings", "create_folder",
       [&] {
         click("#settings-btn");
         click(".tabs button[data-tab=folders]");
         set_field("#new-folder-name", "Fresh " + std::to_string(renamed++));
       },
       "document.getElementById('new-folder-btn').click()", [&] { click("#settings-close"); },
       "const b = document.getElementById('new-folder-btn'); return !b.disabled && b.textContent === 'Create folder'"},
      {"password dialog", "save_new_password",
       [&] {
         click("#settings-btn");
         click(".tabs button[data-tab=accounts]");
         session_->run("Array.from(document.querySelectorAll('#settings-accounts button'))"
                       ".find((b) => b.textContent === 'Change password').click()");
         until("return document.getElementById('password-dlg').open");
         set_field("#password-form [name=saved]", u.password);
       },
       "document.getElementById('password-save').click()",
       [&] {
         click("#password-cancel");
         click("#settings-close");
       },
       "const b = document.getElementById('password-save'); return !b.disabled && b.textContent === 'Save new password'"},
  };
  count_commands();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hold(c.command);
    c.open();
    session_->run(c.press);
    await_held();
    c.leave();
    c.open();
    EXPECT_EQ(session_->run("return (() => { " + c.free + " })()"), true) << "the control is still at work";
    session_->run(c.press);
    EXPECT_EQ(until("return started[arguments[0]] === 2 && 2", {c.command}), 2) << "the second press started nothing";
    c.leave();
    release();
    session_->run("started = {}");
  }
  until("return Array.from(document.querySelectorAll('#accounts .folder'), (r) => r.title).includes('Older')");
  auto all = rig::folders(u);
  for (const char* name : {"Projects", "Older", "Fresh 2", "Fresh 3"})
    EXPECT_NE(std::find(all.begin(), all.end(), name), all.end()) << name;
}

// A send left behind by Discard (its server accepts and then says nothing)
// holds back nothing: the next draft sends at once. When the send left
// behind fails, its draft comes back with the error, at once when no
// dialog is open, else once the dialog shown is closed; so does a schedule.
TEST_F(Drafts, ADraftLeftWhileSendingIsFreeAndComesBackWhenItFails) {
  rig::User u = rig::new_user();
  start();
  add_account(u);
  // The account to send from: its outgoing server takes the connection,
  // says nothing for a few seconds and hangs up.
  rig::Script silent({rig::Script::send(""), rig::Script::wait(6s), rig::Script::close()});
  add_account_with(u, "quiet@example.org", "",
                   {{"smtp_host", "127.0.0.1"}, {"smtp_port", std::to_string(silent.port())}});
  const auto free_to_send = [&] {
    return session_->run(R"JS(
      const send = document.getElementById('send-btn');
      return [send.disabled, send.textContent, document.getElementById('schedule-btn').disabled];
    )JS");
  };

  open_compose();
  session_->run(R"JS(
    const form = document.getElementById('compose-form');
    form.elements.namedItem('account').value = 'quiet-example-org';
    form.elements.namedItem('account').dispatchEvent(new Event('change'));
    form.elements.namedItem('to').value = 'dave@example.com';
    form.elements.namedItem('subject').value = 'First try';
  )JS");
  click("#editor");
  x_type("hello dave");
  until("return document.getElementById('editor').contentDocument.body.textContent === 'hello dave'");
  click("#send-btn");
  until("return document.getElementById('send-btn').textContent === 'Sending…'");
  click("#compose-cancel");
  ASSERT_FALSE(dialog_open());

  // The next draft is free and goes out through the rig.
  open_compose();
  EXPECT_EQ(free_to_send(), Json({false, "Send", false}));
  set_field("#compose-form [name=account]", "user-example-org");
  set_field("#compose-form [name=to]", "erin@example.com");
  set_field("#compose-form [name=subject]", "Second");
  click("#send-btn");
  until("return !document.getElementById('compose-dlg').open && document.getElementById('toast').textContent === 'Sent'");
  ASSERT_EQ(rig::wait_deliveries(u.name, 1).size(), 1u);

  // The first fails and comes back as it was, with the error.
  until(kDialogOpen);
  EXPECT_EQ(session_->run(R"JS(
    const form = document.getElementById('compose-form');
    return [form.elements.namedItem('account').value, form.elements.namedItem('to').value,
            form.elements.namedItem('subject').value];
  )JS"),
            Json({"quiet-example-org", "dave@example.com", "First try"}));
  EXPECT_EQ(editor_part(".writing"), "hello dave");
  EXPECT_NE(session_->run("return document.getElementById('compose-error').textContent"), "");
  EXPECT_EQ(free_to_send(), Json({false, "Send", false}));
  // It counts as typed: one Escape keeps it.
  x_key("Escape");
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(dialog_open());
  click("#compose-cancel");

  // A schedule that fails after its draft was left, while another draft is
  // shown: that one stays, and the schedule's draft follows once it closes.
  open_compose();
  set_field("#compose-form [name=to]", "not an address");
  set_field("#compose-form [name=subject]", "Later");
  hold("schedule_send");
  session_->run(R"JS(
    document.getElementById('schedule-btn').click();
    Array.from(document.querySelectorAll('#time-presets button'))
      .find((b) => b.textContent.startsWith('Tomorrow morning')).click();
  )JS");
  await_held();
  click("#compose-cancel");
  open_compose();
  EXPECT_EQ(free_to_send(), Json({false, "Send", false}));
  set_field("#compose-form [name=subject]", "Meanwhile");
  release();
  until("return document.getElementById('toast').textContent.startsWith('Not sent: not a valid address')");
  EXPECT_EQ(session_->run("return document.querySelector('#compose-form [name=subject]').value"), "Meanwhile");
  click("#compose-cancel");
  until("return document.querySelector('#compose-form [name=subject]').value === 'Later'");
  EXPECT_TRUE(dialog_open());
  EXPECT_EQ(session_->run("return document.getElementById('compose-error').textContent.startsWith('not a valid address')"),
            true);
}

// A click in the free space of the editor puts the caret at the end of the
// writing block, never into the signature or the quote below it.
TEST_F(Drafts, AClickBelowTheTextWritesAboveTheSignature) {
  rig::User u = rig::new_user();
  rig::append(u, "INBOX", message("Bob <bob@example.net>", "Hello", "Tue, 02 Jan 2024 10:00:00 +0000", "text/plain",
                                  "Hi there"));
  start();
  add_account_with(u, "user@example.org", "Ann <b>Example</b>");
  listed({"Hello"});
  struct Case {
    const char* name;
    std::function<void()> open;
  };
  const Case cases[] = {
      {"new mail", [&] { open_compose(); }},
      {"reply",
       [&] {
         click("#messages li:nth-child(1)");
         until("return state.open !== null");
         click("#reader-msg button[data-act=reply]");
         editor_html();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.open();
    // Clicked twice with typing between: the second click is below the text.
    for (const char* word : {"first", "second"}) {
      click("#editor");
      until("return document.activeElement.id === 'editor'");
      x_type(word);
      until("return document.getElementById('editor').contentDocument.body.textContent.includes(arguments[0])", {word});
    }
    EXPECT_EQ(editor_part(".writing"), "firstsecond");
    EXPECT_EQ(editor_part(".signature"), "-- Ann Example");
    session_->run("document.getElementById('compose-dlg').close()");
  }
}

// Another From account brings its own signature into a draft whose
// signature the user left alone, none when it has none, and leaves one the
// user changed as it is.
TEST_F(Drafts, FromBringsItsOwnSignature) {
  rig::User u = rig::new_user();
  start();
  add_account_with(u, "ann@example.org", "Ann");
  add_account_with(u, "bob@example.org", "Bob <i>B.</i>");
  add_account_with(u, "cy@example.org", "");
  open_compose();
  session_->run("document.querySelector('#compose-form [name=to]').value = 'dave@example.com'");
  const auto from = [&](const std::string& id) {
    change_field("#compose-form [name=account]", id);
    std::this_thread::sleep_for(200ms);
  };
  click("#editor");
  x_type("hi");
  until("return document.getElementById('editor').contentDocument.body.textContent.startsWith('hi')");

  struct Step {
    const char* from;
    Json signature;  // the signature's text afterwards, null for none
  };
  const Step steps[] = {
      {"bob-example-org", "-- Bob B."}, {"cy-example-org", nullptr}, {"ann-example-org", "-- Ann"},
      {"bob-example-org", "-- Bob B."},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.from);
    from(s.from);
    EXPECT_EQ(editor_part(".signature"), s.signature);
    EXPECT_EQ(editor_part(".writing"), "hi");
  }
  // Changed by the user: it stays whatever From becomes.
  session_->run(R"JS(
    const doc = document.getElementById('editor').contentDocument;
    doc.querySelector('.signature').lastChild.textContent += ' (mobile)';
  )JS");
  for (const char* id : {"ann-example-org", "cy-example-org"}) {
    SCOPED_TRACE(id);
    from(id);
    EXPECT_EQ(editor_part(".signature"), "-- Bob B. (mobile)");
  }
  EXPECT_EQ(session_->run("return document.getElementById('editor').contentDocument.querySelectorAll('.signature').length"),
            1);
}

}  // namespace
