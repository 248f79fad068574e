// A reply or forward puts the original message into the compose editor,
// which is part of the page itself, not of the reader's sandboxed frame.
// Nothing of the message may reach beyond the editor from there.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "rig.hpp"
#include "shell/engine.hpp"

namespace {

using corvelline::Json;
using shelltest::Engine;
using shelltest::Session;
using namespace std::chrono_literals;

// A style sheet that reads the page's own attributes (the account's address
// in the sidebar) and repaints the page outside the editor, and a block that
// covers the window.
const char* const kStyled =
    "<style>.acct-head[title*=\"user@example.org\"] { outline: 7px solid rgb(1, 2, 3) }"
    " body { background-color: rgb(4, 5, 6) }</style>"
    "<p>Styled body</p>"
    "<div style=\"position: fixed; left: 0; top: 0; width: 100vw; height: 100vh; z-index: 2147483647\">cover</div>";

class ComposeQuoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig::trust_test_ca();
    char tmpl[] = "/tmp/cvl-ui-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    ::setenv("HOME", home_.c_str(), 1);
    engine_.emplace();
  }
  void TearDown() override {
    session_.reset();
    engine_.reset();
    std::filesystem::remove_all(home_);
  }

  Json until(const std::string& script) {
    auto end = std::chrono::steady_clock::now() + 30s;
    Json v;
    for (;;) {
      v = session_->run(script);
      if (!v.is_null() && v != Json(false) && v != Json("")) return v;
      if (std::chrono::steady_clock::now() > end) break;
      std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "timed out waiting for: " << script << "\nlast answer: " << v;
    return v;
  }

  void click(const std::string& selector) {
    Json e = session_->run("return document.querySelector(arguments[0])", {selector});
    ASSERT_TRUE(e.is_object() && !e.empty()) << "no element " << selector;
    session_->command("POST", "/element/" + e.begin().value().get<std::string>() + "/click");
  }

  std::string home_;
  std::optional<Engine> engine_;
  std::optional<Session> session_;
};

TEST_F(ComposeQuoteTest, QuotedMessageStaysInsideTheEditor) {
  rig::User u = rig::new_user();
  rig::append(u, "INBOX",
              "From: Mallory <mallory@example.net>\r\nTo: Test User <user@example.org>\r\nSubject: Styled\r\n"
              "Date: Tue, 02 Jan 2024 10:00:00 +0000\r\nMessage-ID: <styled@example.net>\r\nMIME-Version: 1.0\r\n"
              "Content-Type: text/html; charset=utf-8\r\n\r\n" +
                  std::string(kStyled) + "\r\n");

  session_.emplace(*engine_);
  click("#add-account-btn");
  session_->run(R"JS(
    const form = document.getElementById('account-form');
    for (const [key, value] of Object.entries(arguments[0])) form.elements.namedItem(key).value = value;
  )JS",
                {{{"name", "Test User"},
                  {"email", "user@example.org"},
                  {"password", u.password},
                  {"username", u.name},
                  {"imap_host", rig::host},
                  {"imap_port", std::to_string(rig::imap_tls_port())},
                  {"incoming_security", "tls"},
                  {"smtp_host", rig::host},
                  {"smtp_port", std::to_string(rig::smtp_starttls().port)},
                  {"smtp_security", "starttls"}}});
  click("#account-save");
  until("return document.querySelectorAll('#messages li:not(.placeholder)').length === 1");
  click("#messages li:nth-child(1)");
  until("return document.getElementById('r-subject').textContent === 'Styled'");

  const std::string look = R"JS(
    const head = getComputedStyle(document.querySelector('#accounts .acct-head'));
    return [head.outlineColor, getComputedStyle(document.body).backgroundColor];
  )JS";
  const Json before = session_->run(look);
  ASSERT_NE(before, Json({"rgb(1, 2, 3)", "rgb(4, 5, 6)"}));

  for (const char* action : {"reply", "forward"}) {
    SCOPED_TRACE(action);
    click(std::string("#reader-msg button[data-act=") + action + "]");
    until("return document.getElementById('compose-dlg').open && "
          "document.getElementById('editor').textContent.includes('Styled body')");
    EXPECT_EQ(session_->run(look), before);
    // The covering block is drawn within the editor's box, not over the
    // dialog's buttons.
    EXPECT_EQ(session_->run(R"JS(
      const send = document.getElementById('send-btn').getBoundingClientRect();
      const hit = document.elementFromPoint(send.left + send.width / 2, send.top + send.height / 2);
      return hit === document.getElementById('send-btn') || document.getElementById('send-btn').contains(hit);
    )JS"),
              true);
    click("#compose-cancel");
    until("return !document.getElementById('compose-dlg').open");
    // Nor does anything of it stay behind once the dialog is closed.
    EXPECT_EQ(session_->run(look), before);
  }
}

}  // namespace
