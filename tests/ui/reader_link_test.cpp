// Following a link of a long message in the real engine: the reader keeps
// its place and its loaded document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rig.hpp"
#include "views.hpp"

namespace {

using corvelline::Json;
using pagetest::message;

class ReaderLink : public pagetest::ViewTest {};

TEST_F(ReaderLink, FollowingALinkKeepsTheReaderWhereItWas) {
  std::string body = "<p>Top of the letter</p>";
  for (int i = 0; i < 150; ++i) body += "<p>Paragraph " + std::to_string(i) + " of a long letter.</p>";
  body += "<p><a href=\"mailto:carol%40example.com?subject=Hi\">write to Carol</a></p>";
  for (int i = 0; i < 150; ++i) body += "<p>More text " + std::to_string(i) + ".</p>";
  rig::User u = rig::new_user();
  rig::append(u, "INBOX",
              message("Alice <alice@example.net>", "Long letter", "Mon, 01 Jan 2024 10:00:00 +0000", "text/html", body));
  start();
  add_account(u, "user@example.org", "");
  listed({"Long letter"});
  click("#messages li:nth-child(1)");
  until(R"JS(
    const doc = document.getElementById('r-body').contentDocument;
    return doc && doc.readyState === 'complete' && Array.from(doc.links).some((a) => a.textContent === 'write to Carol');
  )JS");

  // The link is scrolled into the middle of the frame, and the document is
  // marked, so a reload would show.
  Json before = session_->run(R"JS(
    const frame = document.getElementById('r-body');
    const doc = frame.contentDocument;
    doc.body.dataset.mark = 'first load';
    Array.from(doc.links).find((a) => a.textContent === 'write to Carol').scrollIntoView({ block: 'center' });
    return frame.contentWindow.scrollY;
  )JS");
  ASSERT_GT(before.get<double>(), 1000) << before;

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    session_->command("POST", "/frame", {{"id", session_->run("return document.getElementById('r-body')")}});
    click_link("write to Carol");
    session_->command("POST", "/frame/parent");
    until("return document.getElementById('compose-dlg').open");
    EXPECT_EQ(session_->run("return document.querySelector('#compose-form [name=to]').value"), "carol@example.com");
    click("#compose-cancel");
    until("return !document.getElementById('compose-dlg').open");
    EXPECT_EQ(session_->run(R"JS(
      const frame = document.getElementById('r-body');
      return [frame.contentDocument.body.dataset.mark, frame.contentWindow.scrollY, frame.contentDocument.URL];
    )JS"),
              Json({"first load", before, "about:srcdoc"}));
  }
}

}  // namespace

namespace {

// Address lists the reader writes, and mail links in any letter case, come
// back whole into compose: a display name with a comma stays one recipient.
TEST_F(ReaderLink, AddressesComeBackWhole) {
  const std::string body =
      "<p><a href=\"MAILTO:%22Doe,%20Jane%22%20%3Cjane@x.example%3E\">upper</a> "
      "<a href=\"Mailto:bob@x.example\">mixed</a></p>";
  rig::User u = rig::new_user();
  rig::append(u, "INBOX",
              "From: Alice <alice@example.net>\r\nTo: \"Doe, Jane\" <jane@x.example>, bob@x.example\r\n"
              "Cc: \"Roe; Rick\" <rick@x.example>\r\nSubject: Team\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\n"
              "Message-ID: <team@example.net>\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
                  body + "\r\n");
  start();
  add_account(u, "user@example.org", "");
  listed({"Team"});
  click("#messages li:nth-child(1)");
  until("return document.getElementById('r-subject').textContent === 'Team'");
  const std::string line = "To: \"Doe, Jane\" <jane@x.example>, bob@x.example · Cc: \"Roe; Rick\" <rick@x.example>";
  EXPECT_EQ(session_->run("return document.getElementById('r-to').textContent"), line);

  // The reader's To line pasted into To goes to both of its people.
  click("#compose-btn");
  session_->run(R"JS(
    const form = document.getElementById('compose-form');
    form.elements.namedItem('to').value = arguments[0].slice(4, arguments[0].indexOf(' · '));
    form.elements.namedItem('subject').value = 'Pasted';
    document.getElementById('send-btn').click();
  )JS",
                {line});
  until("return !document.getElementById('compose-dlg').open");
  auto sent = rig::wait_deliveries(u.name, 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].rcpts, (std::vector<std::string>{"jane@x.example", "bob@x.example"}));

  const struct {
    const char* text;
    const char* to;
  } links[] = {{"upper", "\"Doe, Jane\" <jane@x.example>"}, {"mixed", "bob@x.example"}};
  until("return document.getElementById('r-body').contentDocument?.links.length === 2");
  for (const auto& l : links) {
    SCOPED_TRACE(l.text);
    session_->command("POST", "/frame", {{"id", session_->run("return document.getElementById('r-body')")}});
    click_link(l.text);
    session_->command("POST", "/frame/parent");
    until("return document.getElementById('compose-dlg').open");
    EXPECT_EQ(session_->run("return document.querySelector('#compose-form [name=to]').value"), l.to);
    click("#compose-cancel");
    until("return !document.getElementById('compose-dlg').open");
  }
}

}  // namespace
