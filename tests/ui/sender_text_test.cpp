// Every word a sender wrote, as their mail programs write it, in the real
// page against the rig: text on both sides of a file in the middle of a
// message, text flowed to fit a line width, and the ids of the thread it
// belongs to. The reader shows it, a file saves as it came, and Reply and
// Forward carry it all to the SMTP server.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "rig.hpp"
#include "rig_util.hpp"
#include "views.hpp"

namespace {

using corvelline::Json;
using pagetest::unfolded;

const std::string kPdf =
    "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj <</Type /Catalog>> endobj\ntrailer <</Root 1 0 R>>\n%%EOF\n";

std::string fixture(const std::string& name) { return rig::util::read_file(CORVELLINE_TEST_DATA "/parse/" + name); }

// The value of the header `name` of a sent message, unfolded.
std::string header(const std::string& data, const std::string& name) {
  const std::string head = data.substr(0, data.find("\r\n\r\n") + 2);
  size_t at = head.find("\r\n" + name + ":");
  if (head.starts_with(name + ":")) at = 0;
  else if (at == std::string::npos) return "";
  else at += 2;
  std::string value;
  for (size_t i = at + name.size() + 1; i < head.size(); ++i) {
    if (head.compare(i, 2, "\r\n") == 0) {
      if (i + 2 >= head.size() || (head[i + 2] != ' ' && head[i + 2] != '\t')) break;
      ++i;
      continue;
    }
    value += head[i];
  }
  return std::string(corvelline::text::trim(value));
}

// Whether `words` stand in `text` in this order.
::testing::AssertionResult in_sequence(const std::string& text, const std::vector<std::string>& words) {
  size_t at = 0;
  for (const auto& w : words) {
    at = text.find(w, at);
    if (at == std::string::npos) return ::testing::AssertionFailure() << "no \"" << w << "\" in order in " << text;
    at += w.size();
  }
  return ::testing::AssertionSuccess();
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
  // waits for the SMTP server to have it; answers its bytes.
  std::string send_from(const std::string& action, const rig::User& u, size_t& sent, const std::string& to = "") {
    click("#reader-msg button[data-act=" + action + "]");
    until("return document.getElementById('compose-dlg').open");
    editor_html();
    if (!to.empty()) fill_compose({{"to", to}});
    click("#send-btn");
    until("return !document.getElementById('compose-dlg').open && document.getElementById('toast').textContent === "
          "'Sent'");
    auto got = rig::wait_deliveries(u.name, ++sent);
    if (got.size() != sent) {
      ADD_FAILURE() << "nothing sent by " << action;
      return "";
    }
    session_->run("document.getElementById('toast').textContent = ''");
    return unfolded(got.back().data);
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
    EXPECT_TRUE(in_sequence(body_text(), c.words));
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
      const std::string data = send_from(action, u, sent, action == std::string("forward") ? "dave@example.com" : "");
      const size_t html = data.find("Content-Type: text/html");
      ASSERT_NE(html, std::string::npos) << data;
      EXPECT_TRUE(in_sequence(data.substr(0, html), c.words)) << "in the plain text";
      EXPECT_TRUE(in_sequence(data.substr(html), c.words)) << "in the HTML";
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
  std::string data = send_from("reply", u, sent);
  const size_t html = data.find("Content-Type: text/html");
  ASSERT_NE(html, std::string::npos) << data;
  EXPECT_NE(data.find("the garden looks wonderfully green this year, and the roses came through.", html),
            std::string::npos)
      << data;
  EXPECT_EQ(data.find("wonder\r\n"), std::string::npos) << data;
  EXPECT_EQ(header(data, "In-Reply-To"), "<6D2F0A3B-91C4-4E87-B5A2-0F3E7C1D9B64@example.com>");
  EXPECT_EQ(header(data, "References"),
            "<garden-1@example.org> <garden-2@example.org> <6D2F0A3B-91C4-4E87-B5A2-0F3E7C1D9B64@example.com>");

  open_subject("Bare ids");
  data = send_from("reply", u, sent);
  EXPECT_EQ(header(data, "In-Reply-To"), "<parent@example.net>");
  EXPECT_EQ(header(data, "References"),
            "<first@example.net> <second@example.net> <third@example.net> <parent@example.net>");
}

}  // namespace
