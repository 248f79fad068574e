// The text a sender put around files, in the reader's bodies: shown in its
// order, the files listed around it, each saved by the index it is listed
// with.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fixture.hpp"
#include "in_order.hpp"
#include "parse/full.hpp"

namespace corvelline::parse {
namespace {

using parse_test::fixture;
using testing::in_order;

const std::string pdf =
    "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj <</Type /Catalog>> endobj\ntrailer <</Root 1 0 R>>\n%%EOF\n";
const std::string pdf_b64 =
    "JVBERi0xLjQKJeLjz9MKMSAwIG9iaiA8PC9UeXBlIC9DYXRhbG9nPj4gZW5kb2JqCnRyYWlsZXIg"
    "PDwvUm9vdCAxIDAgUj4+CiUlRU9GCg==";

std::string message(const std::string& type, const std::string& parts) {
  return "Content-Type: " + type + "; boundary=\"b\"\r\n\r\n" + parts + "--b--\r\n";
}
std::string part(const std::string& headers, const std::string& body, const std::string& boundary = "b") {
  return "--" + boundary + "\r\n" + headers + "\r\n\r\n" + body + "\r\n";
}
std::string pdf_part(const std::string& boundary = "b") {
  return part(
      "Content-Type: application/pdf; name=\"a.pdf\"\r\nContent-Disposition: inline; filename=a.pdf\r\n"
      "Content-Transfer-Encoding: base64",
      pdf_b64, boundary);
}

TEST(Bodies, TextAroundFilesIsShownInItsOrder) {
  struct Case {
    std::string name, raw, text;
    std::vector<std::string> shown;                        // in `html`, in this order
    std::vector<std::string> not_shown;                    // nowhere in `html`
    std::vector<std::pair<uint64_t, std::string>> listed;  // index and name
  } cases[] = {
      {"a mail program: HTML around a file, and all the text in the plain alternative",
       fixture("apple-file-in-text.eml"),
       "Hello,\n\nhere is the contract.\n\n\n\nPlease countersign page 4 by Friday.\n\nAnn\n",
       {"here is the contract.", "Please countersign page 4 by Friday.", "Ann"},
       {"<html", "<body"},
       {{0, "contract.pdf"}}},
      {"a phone: plain text around a file", fixture("phone-file-in-text.eml"),
       "Here is the scan.\n\nPlease countersign page 4 by Friday.\n\nSent from my iPhone",
       {">Here is the scan.\n</div>", ">\nPlease countersign page 4 by Friday.\n\nSent from my iPhone</div>"},
       {},
       {{0, "scan.pdf"}}},
      {"alternatives around a file",
       message("multipart/mixed",
               part("Content-Type: multipart/alternative; boundary=a",
                    part("Content-Type: text/plain", "plain one", "a") +
                        part("Content-Type: text/html", "<p>rich one</p>", "a") + "--a--") +
                   pdf_part() +
                   part("Content-Type: multipart/alternative; boundary=a",
                        part("Content-Type: text/plain", "plain two", "a") +
                            part("Content-Type: text/html", "<p>rich two</p>", "a") + "--a--")),
       "plain one\nplain two", {"<p>rich one</p>", "<p>rich two</p>"}, {"plain"}, {{0, "a.pdf"}}},
      {"a list's footer after the message",
       message("multipart/mixed",
               part("Content-Type: multipart/alternative; boundary=a",
                    part("Content-Type: text/plain", "the post", "a") +
                        part("Content-Type: text/html", "<p>the post</p>", "a") + "--a--") +
                   part("Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit",
                        "To unsubscribe, write to list-leave@example.org")),
       "the post\nTo unsubscribe, write to list-leave@example.org",
       {"<p>the post</p>", ">To unsubscribe, write to list-leave@example.org</div>"}, {}, {}},
      {"signed",
       message("multipart/signed; protocol=\"application/pkcs7-signature\"",
               part("Content-Type: multipart/mixed; boundary=m",
                    part("Content-Type: text/plain", "before", "m") + pdf_part("m") +
                        part("Content-Type: text/plain", "after", "m") + "--m--") +
                   part("Content-Type: application/pkcs7-signature; name=smime.p7s\r\n"
                        "Content-Disposition: attachment; filename=smime.p7s",
                        "MIIB")),
       "before\nafter", {">before</div>", ">after</div>"}, {}, {{0, "a.pdf"}, {2, "smime.p7s"}}},
      {"the HTML side has text it cannot show: the plain alternative holds it all",
       message("multipart/alternative",
               part("Content-Type: text/plain", "all the words") +
                   part("Content-Type: multipart/mixed; boundary=m",
                        part("Content-Type: text/html", "<p>some</p>", "m") +
                            part("Content-Type: text/enriched", "<bold>more</bold>", "m") + "--m--")),
       "all the words", {">all the words</div>"}, {"some", "more"}, {{0, "attachment"}, {1, "attachment"}}},
      {"an attached message, a named text file and text marked as a file stay files",
       message("multipart/mixed",
               part("Content-Type: text/plain", "see below") +
                   part("Content-Type: message/rfc822", "Subject: inner\r\n\r\ninner words") +
                   part("Content-Type: text/plain; name=notes.txt\r\nContent-Disposition: inline", "the notes") +
                   part("Content-Type: text/plain\r\nContent-Disposition: inline; filename=log.txt", "the log") +
                   part("Content-Type: text/html\r\nContent-Disposition: attachment", "<p>a page</p>") +
                   part("Content-Type: text/plain\r\nContent-Disposition: x-unknown", "unknown") +
                   part("Content-Type: text/plain", "signed off")),
       "see below\nsigned off", {">see below</div>", ">signed off</div>"},
       {"inner words", "the notes", "the log", "a page", "unknown"},
       {{0, "attachment"}, {1, "notes.txt"}, {2, "log.txt"}, {3, "attachment"}, {4, "attachment"}}},
      {"a piece shown keeps its position: the file after it keeps its index",
       message("multipart/mixed", part("Content-Type: text/plain", "one") + part("Content-Type: text/plain", "two") +
                                      pdf_part()),
       "one\ntwo", {">one</div>", ">two</div>"}, {}, {{1, "a.pdf"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = full(1, c.raw);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->text, c.text);
    EXPECT_TRUE(in_order(f->html, c.shown));
    for (const auto& gone : c.not_shown) EXPECT_EQ(f->html.find(gone), std::string::npos) << gone << " in " << f->html;
    std::vector<std::pair<uint64_t, std::string>> listed;
    for (const auto& a : f->attachments) {
      listed.emplace_back(a.index, a.name);
      auto saved = attachment(c.raw, a.index);
      ASSERT_TRUE(saved);
      EXPECT_EQ(saved->name, a.name);
      EXPECT_EQ(saved->content.size(), a.size);
      if (a.name.ends_with(".pdf")) {
        EXPECT_EQ(saved->content, pdf);
      }
    }
    EXPECT_EQ(listed, c.listed);
  }
}

// Each HTML piece is made safe on its own: none can leave markup open that
// takes in the next, nor bring in what the sanitiser takes out.
TEST(Bodies, EachHtmlPieceIsSanitisedOnItsOwn) {
  const std::string raw =
      message("multipart/mixed",
              part("Content-Type: text/html", "<p>one<table><tr><td>cell<style>p{color:red}") + pdf_part() +
                  part("Content-Type: text/html",
                       "<p onclick=\"steal()\">two</p><script>alert(1)</script><a href=\"javascript:x\">l</a>") +
                  part("Content-Type: text/html", "</td></tr></table></div><textarea>three"));
  auto f = full(1, raw);
  ASSERT_TRUE(f);
  EXPECT_TRUE(in_order(f->html, {"cell", "</style></td></tr></tbody></table>", "<p>two</p>", "three"}));
  for (const char* gone : {"onclick", "script", "alert", "javascript", "textarea"})
    EXPECT_EQ(f->html.find(gone), std::string::npos) << gone << " in " << f->html;
  EXPECT_EQ(f->text, "one\ncell\ntwo\nl\nthree");
}

}  // namespace
}  // namespace corvelline::parse
