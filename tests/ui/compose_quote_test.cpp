// A reply or forward puts the original message into the compose editor,
// where the user writes above it. Nothing of the message may reach beyond
// the quote from there: not the page, not the line the user writes on.
#include <gtest/gtest.h>

#include <string>

#include "page.hpp"
#include "rig.hpp"

namespace {

using corvelline::Json;

// A style sheet that reads the page's own attributes (the account's address
// in the sidebar) and repaints the page outside the editor, and a block that
// covers the window.
const char* const kStyled =
    "<style>.acct-head[title*=\"user@example.org\"] { outline: 7px solid rgb(1, 2, 3) }"
    " body { background-color: rgb(4, 5, 6) }</style>"
    "<p>Styled body</p>"
    "<div style=\"position: fixed; left: 0; top: 0; width: 100vw; height: 100vh; z-index: 2147483647\">cover</div>";

using ComposeQuoteTest = pagetest::PageTest;

TEST_F(ComposeQuoteTest, QuotedMessageStaysInsideTheEditor) {
  rig::User u = rig::new_user();
  rig::append(u, "INBOX",
              "From: Mallory <mallory@example.net>\r\nTo: Test User <user@example.org>\r\nSubject: Styled\r\n"
              "Date: Tue, 02 Jan 2024 10:00:00 +0000\r\nMessage-ID: <styled@example.net>\r\nMIME-Version: 1.0\r\n"
              "Content-Type: text/html; charset=utf-8\r\n\r\n" +
                  std::string(kStyled) + "\r\n");

  start();
  add_account(u);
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
          "document.getElementById('editor').contentDocument.body.textContent.includes('Styled body')");
    EXPECT_EQ(session_->run(look), before);
    // The covering block is drawn within the editor's box, not over the
    // dialog's buttons.
    EXPECT_EQ(session_->run(R"JS(
      const send = document.getElementById('send-btn').getBoundingClientRect();
      const hit = document.elementFromPoint(send.left + send.width / 2, send.top + send.height / 2);
      return hit === document.getElementById('send-btn') || document.getElementById('send-btn').contains(hit);
    )JS"),
              true);
    // Inside the editor the block stays within the quote: the line the
    // user writes on, above it, is neither covered nor restyled.
    EXPECT_EQ(session_->run(R"JS(
      const doc = document.getElementById('editor').contentDocument;
      const line = doc.body.firstElementChild;
      const r = line.getBoundingClientRect();
      const hit = doc.elementFromPoint(r.left + 4, r.top + r.height / 2);
      return [hit === line || hit === doc.body, getComputedStyle(doc.body).backgroundColor];
    )JS"),
              Json({true, "rgb(255, 255, 255)"}));
    click("#compose-cancel");
    until("return !document.getElementById('compose-dlg').open");
    // Nor does anything of it stay behind once the dialog is closed.
    EXPECT_EQ(session_->run(look), before);
  }
}

}  // namespace
