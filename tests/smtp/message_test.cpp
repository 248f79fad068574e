#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "accounts/account.hpp"
#include "base/error.hpp"
#include "line_limits.hpp"
#include "parsed.hpp"
#include "smtp/address.hpp"
#include "smtp/message.hpp"

namespace corvelline::smtp {
namespace {

using testing::parse;

accounts::Account ann() {
  accounts::Account a;
  a.id = "ann";
  a.name = "Ann Example";
  a.email = "ann@example.com";
  return a;
}

Draft draft(std::vector<std::string> to, std::string text = "Hello\n") {
  Draft d;
  d.to = std::move(to);
  d.subject = "Hi";
  d.html = "<p>Hello</p>";
  d.text = std::move(text);
  return d;
}

// A fixed clock (Sat, 13 Dec 2025 10:00:00 UTC) and boundaries "1aaa…",
// "2bbb…", one per multipart in the order the build asks for them.
Sources fixed() {
  auto n = std::make_shared<int>(0);
  return Sources{[] { return std::time_t(1765620000); },
                 [n] {
                   ++*n;
                   return std::to_string(*n) + std::string(39, static_cast<char>('a' + *n - 1));
                 }};
}

std::string build_error(const accounts::Account& a, const Draft& d) {
  try {
    build(a, d, fixed());
  } catch (const Error& e) {
    return err(e);
  }
  return "(built)";
}

// The unfolded value of the first header field `name`, or "(none)".
std::string header(const std::string& bytes, const std::string& name) {
  std::string head = "\r\n" + bytes.substr(0, bytes.find("\r\n\r\n") + 2);
  size_t at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "(none)";
  std::string value;
  for (size_t i = at + name.size() + 4;;) {
    size_t end = head.find("\r\n", i);
    value += head.substr(i, end - i);
    i = end + 2;
    if (i >= head.size() || (head[i] != ' ' && head[i] != '\t')) break;
  }
  return value;
}

TEST(Build, FailuresInTheirOrder) {
  auto bad_email = ann();
  bad_email.email = "nobody";
  Draft blank = draft({"", " \t", "\u3000"});
  blank.cc = {" "};
  blank.bcc = {};
  EXPECT_EQ(build_error(bad_email, blank), "add at least one recipient");
  EXPECT_EQ(build_error(ann(), draft({})), "add at least one recipient");

  struct Case {
    std::string email;
    std::string message;
  } emails[] = {
      {"nobody", "Missing domain or user"},
      {"@example.com", "Missing domain or user"},
      {"ann@", "Missing domain or user"},
      {"ann..x@example.com", "Invalid email user"},
      {"Ann <ann@example.com>", "Invalid email user"},
      {"ann@exa mple.com", "Invalid email domain"},
      {"ann@-example.com", "Invalid email domain"},
      {"jörg@example.com", "Invalid email user"},
      {"ann@bücher..example", "Invalid email domain"},
  };
  // The account's own address is named, as every address a failure is
  // about.
  for (const auto& c : emails) {
    auto a = ann();
    a.email = c.email;
    EXPECT_EQ(build_error(a, draft({"bob@example.com"})), "not a valid sender address: " + c.email + ": " + c.message)
        << c.email;
  }

  Draft d = draft({"bob@example.com", " bob@example.com, carol@example.com "});
  d.cc = {"nope"};
  EXPECT_EQ(build_error(ann(), d), "not a valid address:  bob@example.com, carol@example.com ");
  d.to = {"bob@example.com"};
  d.bcc = {"also bad"};
  EXPECT_EQ(build_error(ann(), d), "not a valid address: nope");
  d.cc = {};
  EXPECT_EQ(build_error(ann(), d), "not a valid address: also bad");

  d = draft({"bob@example.com"});
  d.attachments = {{"a.bin", "application/octet-stream", "QQ"}};
  EXPECT_EQ(build_error(ann(), d), "bad attachment data: Invalid padding");
  d.attachments = {{"a.bin", "application/octet-stream", "QQ=="}, {"b.bin", "", "Q!=="}};
  EXPECT_EQ(build_error(ann(), d), "bad attachment data: Invalid symbol 33, offset 1.");
}

// Nothing that could end a header line early, or an SMTP command, passes.
TEST(Build, LineBreaksNeverReachAHeader) {
  struct Case {
    const char* what;
    std::function<void(accounts::Account&, Draft&)> set;
    const char* message;
  } cases[] = {
      {"name", [](auto& a, auto&) { a.name = "Ann\r\nBcc: x@evil.example"; },
       "the sender name cannot contain line breaks or NUL characters"},
      {"subject", [](auto&, auto& d) { d.subject = "Hi\nBcc: x@evil.example"; },
       "the subject cannot contain line breaks or NUL characters"},
      {"subject NUL", [](auto&, auto& d) { d.subject = std::string("Hi\0there", 8); },
       "the subject cannot contain line breaks or NUL characters"},
      {"in_reply_to", [](auto&, auto& d) { d.in_reply_to = "<a@x>\r"; },
       "In-Reply-To cannot contain line breaks or NUL characters"},
      {"references", [](auto&, auto& d) { d.references = "<a@x>\r\n <b@x>"; },
       "References cannot contain line breaks or NUL characters"},
      {"to", [](auto&, auto& d) { d.to = {"Bob\r\n <bob@example.com>"}; },
       "not a valid address: Bob\r\n <bob@example.com>"},
      {"quoted name", [](auto&, auto& d) { d.to = {"\"Bob\nX\" <bob@example.com>"}; },
       "not a valid address: \"Bob\nX\" <bob@example.com>"},
      {"address", [](auto&, auto& d) { d.to = {"<bob@exa\nmple.com>"}; },
       "not a valid address: <bob@exa\nmple.com>"},
  };
  for (const auto& c : cases) {
    auto a = ann();
    Draft d = draft({"bob@example.com"});
    c.set(a, d);
    EXPECT_EQ(build_error(a, d), c.message) << c.what;
  }
}

TEST(Mailbox, WhatCountsAsOneMailbox) {
  struct Case {
    const char* text;
    bool ok;
    const char* name;
    const char* address;
  } cases[] = {
      {"bob@example.com", true, "", "bob@example.com"},
      {"Bob <bob@example.com>", true, "Bob", "bob@example.com"},
      {"<bob@example.com>", true, "", "bob@example.com"},
      {"\"Doe, John\" <john@example.com>", true, "Doe, John", "john@example.com"},
      {"\"A \\\"q\\\" b\" <q@example.com>", true, "A \"q\" b", "q@example.com"},
      // A name is taken as written: quotes within it, and specials, are
      // part of it; only a name wholly in quotes stands for its content.
      {"Jo \"JJ\" Smith <jj@example.test>", true, "Jo \"JJ\" Smith", "jj@example.test"},
      {"\"JJ\" Smith <jj@example.test>", true, "\"JJ\" Smith", "jj@example.test"},
      {"Jo  \"JJ\"\tSmith <jj@example.test>", true, "Jo \"JJ\" Smith", "jj@example.test"},
      {"\"  Jo  \" <jj@example.test>", true, "  Jo  ", "jj@example.test"},
      {"Smith, Jo (work) <jo@example.com>", true, "Smith, Jo (work)", "jo@example.com"},
      {"Bob: \\o/ <bob@example.com>", true, "Bob: \\o/", "bob@example.com"},
      {"Bob\x01 <bob@example.com>", false, "", ""},
      {"John Q. Public <jqp@example.com>", true, "John Q. Public", "jqp@example.com"},
      {"José  García <jose@example.com>", true, "José García", "jose@example.com"},
      {"\"first last\"@example.com", true, "", "\"first last\"@example.com"},
      {"o'neil+tag@mail.example.co.uk", true, "", "o'neil+tag@mail.example.co.uk"},
      {"root@[127.0.0.1]", true, "", "root@[127.0.0.1]"},
      {"bob@localhost", true, "", "bob@localhost"},
      {"bob@example.com, carol@example.com", false, "", ""},
      {"Bob <bob@example.com>, Carol <carol@example.com>", false, "", ""},
      {"Bob <bob@example.com", false, "", ""},
      {"bob", false, "", ""},
      {"bob@", false, "", ""},
      {".bob@example.com", false, "", ""},
      {"bob@example..com", false, "", ""},
      {"bob@exam_ple.com", false, "", ""},
      {"josé@example.com", false, "", ""},
      // A domain in Unicode is sent as its A-labels (IDNA 2008: "ß" stays a
      // letter of its own, symbols are refused); the local part stays ASCII.
      {"bob@münchen.de", true, "", "bob@xn--mnchen-3ya.de"},
      {"Jörg <joerg@Bücher.EXAMPLE>", true, "Jörg", "joerg@xn--bcher-kva.example"},
      {"ann@faß.example", true, "", "ann@xn--fa-hia.example"},
      {"ann@bücher。example", true, "", "ann@xn--bcher-kva.example"},
      {"ann@xn--bcher-kva.example", true, "", "ann@xn--bcher-kva.example"},
      {"ann@☃.example", false, "", ""},
      {"ann@bü_cher.example", false, "", ""},
      {"ann@-bücher.example", false, "", ""},
      {"ann@bücher..example", false, "", ""},
      {"jörg@bücher.example", false, "", ""},
      {"ann@b\xfc" "cher.example", false, "", ""},  // not UTF-8
      // A quoted local part is sent as it is written; what RFC 5321 cannot
      // carry in the envelope (a tab) is refused here already.
      {"\"doe, john\"@example.com", true, "", "\"doe, john\"@example.com"},
      {"John <\"john \\\"jd\\\" doe\"@example.com>", true, "John", "\"john \\\"jd\\\" doe\"@example.com"},
      {"\"first\tlast\"@example.com", false, "", ""},
      {"\"first\\\tlast\"@example.com", false, "", ""},
      {"\"unterminated <bob@example.com>", false, "", ""},
      {"Bob < bob@example.com >", false, "", ""},
  };
  for (const auto& c : cases) {
    auto m = mailbox(c.text);
    ASSERT_EQ(m.has_value(), c.ok) << c.text;
    if (m) {
      EXPECT_EQ(m->name, c.name) << c.text;
      EXPECT_EQ(m->address, c.address) << c.text;
    }
  }
}

TEST(Build, HeadersAndEnvelope) {
  Draft d = draft({" Bob Builder <bob@example.com>\t", "", "dup@example.com"});
  d.cc = {"carol@example.com"};
  d.bcc = {" ", "dave@example.com", "dup@example.com"};
  Message m = build(ann(), d, fixed());
  EXPECT_EQ(m.envelope.from, "ann@example.com");
  EXPECT_EQ(m.envelope.to, (std::vector<std::string>{"bob@example.com", "dup@example.com", "carol@example.com",
                                                     "dave@example.com", "dup@example.com"}));
  std::string bytes = m.format();
  auto p = parse(bytes);
  EXPECT_EQ(p.header_names,
            (std::vector<std::string>{"From", "Subject", "To", "Cc", "MIME-Version", "Date"}));
  EXPECT_EQ(bytes.find("\r\nContent-Type: multipart/alternative;"), bytes.find("\r\nDate: ") + 39);
  EXPECT_EQ(header(bytes, "From"), "Ann Example <ann@example.com>");
  EXPECT_EQ(header(bytes, "To"), "Bob Builder <bob@example.com>, dup@example.com");
  EXPECT_EQ(header(bytes, "Cc"), "carol@example.com");
  EXPECT_EQ(header(bytes, "Date"), "Sat, 13 Dec 2025 10:00:00 +0000");
  EXPECT_EQ(bytes.find("dave@"), std::string::npos);
  EXPECT_EQ(bytes.find("Bcc"), std::string::npos);
  EXPECT_EQ(bytes.find("Message-ID"), std::string::npos);

  // Only Bcc: no address header at all; an empty name gives a bare From.
  auto bare = ann();
  bare.name = "";
  d = draft({});
  d.bcc = {"dave@example.com"};
  d.subject = "";
  d.in_reply_to = "<orig@example.com>";
  d.references = "<a@example.com> <orig@example.com>";
  m = build(bare, d, fixed());
  bytes = m.format();
  p = parse(bytes);
  EXPECT_EQ(p.header_names,
            (std::vector<std::string>{"From", "Subject", "In-Reply-To", "References", "MIME-Version", "Date"}));
  EXPECT_EQ(bytes.rfind("From: ann@example.com\r\nSubject: \r\n", 0), 0u) << bytes;
  EXPECT_EQ(p.in_reply_to, "<orig@example.com>");
  EXPECT_EQ(p.references, "<a@example.com> <orig@example.com>");
  EXPECT_EQ(m.envelope.to, std::vector<std::string>{"dave@example.com"});
}

// Domains in Unicode go out as A-labels, the sender's own included, and a
// quoted local part as written: the same in the envelope and the header.
TEST(Build, AddressesAsTheyAreSent) {
  auto a = ann();
  a.email = "ann@Bücher.example";
  Draft d = draft({"Jörg <joerg@münchen.de>", "\"john doe\"@example.com"});
  d.cc = {"ann@faß.example"};
  d.bcc = {"\"doe, jane\"@bücher.example"};
  Message m = build(a, d, fixed());
  EXPECT_EQ(m.envelope.from, "ann@xn--bcher-kva.example");
  EXPECT_EQ(m.envelope.to,
            (std::vector<std::string>{"joerg@xn--mnchen-3ya.de", "\"john doe\"@example.com", "ann@xn--fa-hia.example",
                                      "\"doe, jane\"@xn--bcher-kva.example"}));
  std::string bytes = m.format();
  EXPECT_EQ(header(bytes, "From"), "Ann Example <ann@xn--bcher-kva.example>");
  EXPECT_EQ(header(bytes, "To"), "=?UTF-8?B?SsO2cmc=?= <joerg@xn--mnchen-3ya.de>, \"john doe\"@example.com");
  EXPECT_EQ(header(bytes, "Cc"), "ann@xn--fa-hia.example");
}

TEST(Build, StructureAndTransferEncodings) {
  // Text: 7bit, quoted-printable (a few accents, a long line, a lone CR, a
  // NUL) or base64 (mostly non-Latin); the decoded text is the draft's with
  // LF turned into CR LF.
  struct Case {
    std::string text;
    const char* cte;
  } texts[] = {
      {"Hello Bob,\n\nshort lines only.\n", "7bit"},
      {"", "7bit"},
      {std::string(75, 'x') + "\n" + std::string(74, 'y') + "\n", "7bit"},
      {std::string(76, 'x'), "quoted-printable"},
      {"x\n" + std::string(75, 'y'), "quoted-printable"},
      {"Viele Grüße aus Köln, und bis bald in Paris: à bientôt!\n", "quoted-printable"},
      {"a\rb", "quoted-printable"},
      {std::string("a\0b", 3), "quoted-printable"},
      {"Привет, как дела? Всё хорошо.\n", "base64"},
  };
  for (const auto& c : texts) {
    Draft d = draft({"bob@example.com"}, c.text);
    std::string bytes = build(ann(), d, fixed()).format();
    auto p = parse(bytes);
    ASSERT_EQ(p.leaves.size(), 2u);
    std::string expected;
    for (size_t i = 0; i < c.text.size(); ++i) {
      if (c.text[i] == '\n' && (i == 0 || c.text[i - 1] != '\r')) expected += '\r';
      expected += c.text[i];
    }
    EXPECT_EQ(p.leaves[0].content, expected) << c.cte;
    size_t at = bytes.find("Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(bytes.substr(at + 68, bytes.find("\r\n", at + 68) - at - 68), c.cte) << c.text;
  }

  // Attachments: after the alternative part, in draft order.
  Draft d = draft({"bob@example.com"});
  d.attachments = {
      {"notes.txt", "text/plain; charset=us-ascii", "bGluZSAxDQpsaW5lIDINCg=="},  // "line 1\r\nline 2\r\n"
      {"unix.txt", "text/plain", "YQpi"},                                         // "a\nb"
      {"pic.png", "image/png", "iVBORw0KGgo="},
      {"empty", "", ""},
      {"odd", "not a type", "AAEC"},
  };
  std::string bytes = build(ann(), d, fixed()).format();
  auto p = parse(bytes);
  EXPECT_EQ(p.structure, (std::vector<std::string>{"multipart/mixed", "multipart/alternative", "text/plain",
                                                   "text/html", "text/plain", "text/plain", "image/png",
                                                   "application/octet-stream", "application/octet-stream"}));
  ASSERT_EQ(p.leaves.size(), 7u);
  EXPECT_EQ(p.leaves[2].content, "line 1\r\nline 2\r\n");
  EXPECT_EQ(p.leaves[3].content, "a\nb");
  EXPECT_EQ(p.leaves[4].content, "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(p.leaves[5].content, "");
  EXPECT_EQ(p.leaves[6].content, std::string("\0\1\2", 3));
  EXPECT_EQ(p.leaves[2].filename, "notes.txt");
  EXPECT_NE(bytes.find("Content-Disposition: attachment; filename=\"notes.txt\"\r\n"
                       "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n"),
            std::string::npos);
  EXPECT_NE(bytes.find("filename=\"unix.txt\"\r\nContent-Type: text/plain\r\n"
                       "Content-Transfer-Encoding: quoted-printable\r\n\r\na=0Ab\r\n"),
            std::string::npos);
  EXPECT_NE(bytes.find("Content-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n"), std::string::npos);
}

TEST(Build, NonAsciiHeadersAreEncodedWords) {
  auto a = ann();
  a.name = "Zoë Åberg";
  Draft d = draft({"José García <jose@example.com>", "\"Doe, John\" <john@example.com>"});
  d.cc = {"日本語の名前です日本語の名前です日本語の名前です日本語の名前です <long@example.com>"};
  d.subject = "Grüße – ein sehr langer Betreff mit Umlauten: Äpfel, Öl, Übermut und 日本語のテキストがたくさん";
  d.in_reply_to = "<ünï@example.com>";
  d.attachments = {{"Résumé – 2025 final version with a rather long file name.pdf", "application/pdf", "JVBERg=="}};
  std::string bytes = build(a, d, fixed()).format();

  for (unsigned char c : bytes) ASSERT_LT(c, 0x80) << "raw non-ASCII byte in the message";
  std::string head = bytes.substr(0, bytes.find("\r\n\r\n"));
  std::istringstream lines(head);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;  // 78 + CR
  for (size_t at = bytes.find("=?"); at != std::string::npos; at = bytes.find("=?", at + 2)) {
    size_t end = bytes.find("?=", bytes.find('?', bytes.find('?', at + 2) + 1) + 1);
    EXPECT_LE(end + 2 - at, 75u) << bytes.substr(at, end + 2 - at);
    at = end;
  }

  auto p = parse(bytes);
  EXPECT_EQ(p.from, (std::vector<testing::Address>{{"Zoë Åberg", "ann@example.com"}}));
  EXPECT_EQ(p.to, (std::vector<testing::Address>{{"José García", "jose@example.com"},
                                                 {"Doe, John", "john@example.com"}}));
  EXPECT_EQ(p.cc, (std::vector<testing::Address>{
                      {"日本語の名前です日本語の名前です日本語の名前です日本語の名前です", "long@example.com"}}));
  EXPECT_EQ(p.subject, d.subject);
  ASSERT_EQ(p.leaves.size(), 3u);
  EXPECT_EQ(p.leaves[2].filename, d.attachments[0].name);
  EXPECT_EQ(p.leaves[2].content, "%PDF");
}

TEST(Build, FormattingIsDeterministicAndBoundariesRandom) {
  Draft d = draft({"bob@example.com"});
  d.attachments = {{"a", "text/plain", "YQ=="}};
  Message m = build(ann(), d);
  EXPECT_EQ(m.format(), m.format());
  Message again = build(ann(), d);
  EXPECT_NE(std::get<Multipart>(m.body.children[0]).boundary, std::get<Multipart>(again.body.children[0]).boundary);
  for (const auto* mp : {&m.body, &std::get<Multipart>(m.body.children[0])}) {
    ASSERT_EQ(mp->boundary.size(), 40u);
    for (char c : mp->boundary) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << mp->boundary;
  }
  EXPECT_NE(m.body.boundary, std::get<Multipart>(m.body.children[0]).boundary);
}

// Whole messages, byte for byte. Set CORVELLINE_WRITE_GOLDEN=1 to rewrite
// the files after a deliberate change, then review the difference.
void golden(const std::string& file, const accounts::Account& a, const Draft& d) {
  std::string path = std::string(CORVELLINE_TEST_DATA) + "/smtp/" + file;
  std::string bytes = build(a, d, fixed()).format();
  if (std::getenv("CORVELLINE_WRITE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << bytes;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, expected) << file;
  for (const auto& f : corvelline::testing::line_faults(bytes)) ADD_FAILURE() << file << ": " << f;
  parse(bytes);
}

TEST(Golden, PlainText) {
  Draft d = draft({"Bob <bob@example.com>"}, "Hello Bob,\n\nSee you tomorrow at ten.\n.\nAnn\n");
  d.html = "";
  golden("plain.eml", ann(), d);
}

TEST(Golden, HtmlWithTextReply) {
  auto a = ann();
  a.name = "";
  Draft d = draft({"bob@example.com"}, "Thanks!\n\n> Are you coming?\n");
  d.cc = {"Carol <carol@example.com>"};
  d.bcc = {"dave@example.com"};
  d.subject = "Re: Are you coming?";
  d.html = "<p>Thanks!</p><blockquote>Are you coming?</blockquote>";
  d.in_reply_to = "<question@example.com>";
  d.references = "<start@example.com> <question@example.com>";
  golden("html_text.eml", a, d);
}

TEST(Golden, Attachments) {
  Draft d = draft({"bob@example.com"});
  d.subject = "Files";
  d.attachments = {
      {"notes.txt", "text/plain", "bGluZSAxDQpsaW5lIDINCg=="},
      {"pixel.gif", "image/gif", "R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw=="},
      {"Übersicht \"Q3\".csv", "text/csv; charset=\"utf-8\"", "YSxiDQoxLDINCg=="},
      {"data", "", "AAECAw=="},
  };
  golden("attachments.eml", ann(), d);
}

TEST(Golden, NonAsciiNamesAndSubject) {
  auto a = ann();
  a.name = "Zoë Åberg";
  Draft d = draft({"José García <jose@example.com>", "\"Doe, John\" <john@example.com>"},
                  "Viele Grüße aus Köln! Wir sehen uns nächste Woche.\n\nÀ bientôt, Zoë\n");
  d.subject = "Grüße – résumé";
  d.html = "<p>Привет! Как дела? Всё хорошо.</p>";
  golden("non_ascii.eml", a, d);
}

TEST(Golden, LongLines) {
  Draft d = draft({}, "This line is long enough that it has to be wrapped by the quoted-printable encoder "
                      "so that no line of the body is longer than seventy-six characters. Trailing blank \n"
                      "x=y\n");
  for (int i = 0; i < 8; ++i) d.to.push_back("Recipient Number " + std::to_string(i) + " <r" + std::to_string(i) +
                                               "@example.com>");
  d.subject = "A subject line that goes on and on, well past the seventy-eight characters of a header line";
  golden("long_lines.eml", ann(), d);
}

// Words too long for a line, in every header the draft fills: the golden
// files show the folding; GMime reads every value back as it was given.
TEST(Golden, WordsLongerThanALine) {
  struct Case {
    const char* file;
    std::string name;      // the account's
    std::string word;      // repeated into the subject, the names and the file names
  } cases[] = {
      {"long_words_ascii.eml", "Ann Example", "abcdefghij"},
      {"long_words_utf8.eml", "Zoë Åberg", "ÄÖÜäöüß日本"},
  };
  for (const auto& c : cases) {
    auto repeat = [&](size_t n) {
      std::string out;
      for (size_t i = 0; i < n; ++i) out += c.word;
      return out;
    };
    auto a = ann();
    a.name = c.name + " " + repeat(10);
    Draft d = draft({repeat(9) + " <long.name@example.com>", "\"" + repeat(3) + ", " + repeat(5) + "\" <q@example.com>",
                     "plain@example.com"});
    d.cc = {repeat(2) + " " + repeat(3) + " " + repeat(1) + " <cc@example.com>"};
    d.subject = "Re: " + repeat(100) + " and " + repeat(8) + " words " + repeat(1);
    std::string long_id = "<" + std::string(90, 'i') + "@mail.example.com>";
    d.in_reply_to = long_id;
    for (int i = 0; i < 30; ++i) d.references += "<thread." + std::to_string(i) + ".message@example.com> ";
    d.references += long_id + " <" + std::string(1200, 'r') + "@example.com>";
    d.attachments = {
        {repeat(20) + ".pdf", "application/pdf", "JVBERg=="},
        {"short.txt", "text/plain; name=\"" + std::string(120, 'n') + ".txt\"", "YQ=="},
    };
    golden(c.file, a, d);

    std::string bytes = build(a, d, fixed()).format();
    auto p = parse(bytes);
    EXPECT_EQ(p.subject, d.subject) << c.file;
    EXPECT_EQ(p.from, (std::vector<testing::Address>{{a.name, "ann@example.com"}})) << c.file;
    EXPECT_EQ(p.to, (std::vector<testing::Address>{{repeat(9), "long.name@example.com"},
                                                   {repeat(3) + ", " + repeat(5), "q@example.com"},
                                                   {"", "plain@example.com"}}))
        << c.file;
    EXPECT_EQ(p.cc, (std::vector<testing::Address>{{repeat(2) + " " + repeat(3) + " " + repeat(1), "cc@example.com"}}))
        << c.file;
    EXPECT_EQ(p.in_reply_to, long_id);
    // The ids stay whole; only the one no line can hold is encoded.
    std::string references = p.references;
    for (size_t at; (at = references.find("\r\n")) != std::string::npos;) references.erase(at, 2);
    EXPECT_EQ(references.substr(0, references.find(long_id) + long_id.size()),
              d.references.substr(0, d.references.find(long_id) + long_id.size()));
    ASSERT_EQ(p.leaves.size(), 4u);
    EXPECT_EQ(p.leaves[2].filename, d.attachments[0].name) << c.file;
    EXPECT_EQ(p.leaves[2].content, "%PDF");
  }
}

}  // namespace
}  // namespace corvelline::smtp
