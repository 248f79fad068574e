// Following a link of a long message in the real engine: the reader keeps
// its place and its loaded document.
#include <gtest/gtest.h>

#include <string>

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
