// Every word a sender wrote, as their mail programs write it, in the real
// page against the rig: text on both sides of a file in the middle of a
// message, text flowed to fit a line width, and the ids of the thread it
// belongs to. The reader shows it, a file saves as it came, and Reply and
// Forward carry it all to the SMTP server.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "in_order.hpp"
#include "parsed.hpp"
#include "rig.hpp"
#include "rig_util.hpp"
#include "views.hpp"

namespace {

using corvelline::Json;
using corvelline::smtp::testing::Parsed;

const std::string kPdf =
    "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj <</Type /Catalog>> endobj\ntrailer <</Root 1 0 R>>\n%%EOF\n";

std::string fixture(const std::string& name) { return rig::util::read_file(CORVELLINE_TEST_DATA "/parse/" + name); }

// A header value of a sent message with its folding taken out.
std::string unfold(std::string value) {
  std::erase_if(value, [](char c) { return c == '\r' || c == '\n'; });
  return value;
}

class SenderText : public pagetest::ViewTest {
 protected:
  std::string body_text() {
    return until("return document.getElementById('r-body').contentDocument?.body?.textContent")
        .get<std::string>();
  }
  Json files() {
    return session_->run("return Array.from(document.querySelectorAll('#r-attachments button'), (b) => b.textContent)");
  }
  // Opens compose from the reader's button `action`, sends to `to` and
  // waits for the SMTP server to have it; answers it as read back.
  Parsed send_from(const std::string& action, const rig::User& u, size_t& sent, const std::string& to = "") {
    click("#reader-msg button[data-act=" + action + "]");
    until("return document.getElementById('compose-dlg').open");
    editor_html();
    if (!to.empty()) fill_compose({{"to", to}});
    click("#send-btn");
    until("return !document.getElementById('compose-dlg').open && document.getElementById('toast').textContent === "
          "'Sent'");
    session_->run("document.getElementById('toast').textContent = ''");
    auto got = rig::wait_deliveries(u.name, ++sent);
    if (got.size() != sent) throw std::runtime_error("nothing sent by " + action);
    Parsed p = corvelline::smtp::testing::parse(got.back().data);
    if (p.leaves.size() != 2) throw std::runtime_error("not a text and an HTML part");
    return p;
  }
};

// A file put in the middle of a message, as a desktop mail program sends it
// (HTML pieces around it, all the text in the plain alternative) and as a
// phone does (plain pieces around it).
TEST_F(SenderText, TextAroundAFileIsShownSavedAndCarried) {
  struct Case {
    std::string fixture, subject, file;
    std::vector<std::string> words;
  } cases[] = {
      {"apple-file-in-text.eml", "Contract", "contract.pdf",
       {"here is the contract.", "Please countersign page 4 by Friday.", "Ann"}},
      {"phone-file-in-text.eml", "Scan", "scan.pdf",
       {"Here is the scan.", "Please countersign page 4 by Friday.", "Sent from my iPhone"}},
  };
  rig::User u = rig::new_user();
  for (const Case& c : cases) rig::append(u, "INBOX", fixture(c.fixture));
  open_inbox(u, std::size(cases));

  size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    open_subject(c.subject);
    EXPECT_TRUE(corvelline::testing::in_order(body_text(), c.words));
    const Json listed = files();
    ASSERT_EQ(listed.size(), 1u) << listed;
    EXPECT_NE(listed[0].get<std::string>().find(c.file), std::string::npos) << listed;

    session_->run("document.querySelector('#r-attachments button').click()");
    until("return document.getElementById('toast').textContent.startsWith('Saved to')");
    const std::filesystem::path path =
        session_->run("return document.getElementById('toast').textContent.slice('Saved to '.length)")
            .get<std::string>();
    EXPECT_EQ(path.filename().string(), c.file);
    EXPECT_EQ(rig::util::read_file(path.string()), kPdf);

    for (const char* action : {"reply", "forward"}) {
      SCOPED_TRACE(action);
      const Parsed out = send_from(action, u, sent, action == std::string("forward") ? "dave@example.com" : "");
      EXPECT_TRUE(corvelline::testing::in_order(out.leaves[0].content, c.words)) << "in the plain text";
      EXPECT_TRUE(corvelline::testing::in_order(out.leaves[1].content, c.words)) << "in the HTML";
    }
  }
}

// Text flowed with its soft breaks where the sender's program put them, one
// inside a word: the reader shows and Reply quotes whole lines, and the
// reply names every message of the thread it can read.
TEST_F(SenderText, FlowedTextAndTheThreadsIds) {
  const std::string bare_ids =
      "From: Bob <bob@example.net>\r\nTo: Test User <user@example.org>\r\nSubject: Bare ids\r\n"
      "Date: Mon, 8 Apr 2024 08:00:00 +0000\r\nMessage-ID: parent@example.net\r\n"
      "References: first@example.net <second@example.net>,\r\n <third@example.net>\r\n\r\nHello\r\n";
  rig::User u = rig::new_user();
  rig::append(u, "INBOX", fixture("flowed-delsp.eml"));
  rig::append(u, "INBOX", bare_ids);
  open_inbox(u, 2);

  open_subject("Re: Garden");
  const std::string shown = body_text();
  const std::string joined = "Thanks, the garden looks wonderfully green this year, and the roses came through.\n"
                             "From the shop I got new seeds.";
  EXPECT_NE(shown.find(joined), std::string::npos) << shown;
  EXPECT_NE(shown.find("> Did the roses make it through the winter?\n>\n>> Older words that were wrapped.\n\n-- \nAnn"),
            std::string::npos)
      << shown;

  size_t sent = 0;
  Parsed reply = send_from("reply", u, sent);
  for (const auto& part : reply.leaves) {
    SCOPED_TRACE(part.type);
    EXPECT_NE(part.content.find("the garden looks wonderfully green this year, and the roses came through."),
              std::string::npos)
        << part.content;
  }
  EXPECT_EQ(reply.in_reply_to, "<6D2F0A3B-91C4-4E87-B5A2-0F3E7C1D9B64@example.com>");
  EXPECT_EQ(unfold(reply.references),
            "<garden-1@example.org> <garden-2@example.org> <6D2F0A3B-91C4-4E87-B5A2-0F3E7C1D9B64@example.com>");

  open_subject("Bare ids");
  reply = send_from("reply", u, sent);
  EXPECT_EQ(reply.in_reply_to, "<parent@example.net>");
  EXPECT_EQ(unfold(reply.references),
            "<first@example.net> <second@example.net> <third@example.net> <parent@example.net>");
}

}  // namespace
