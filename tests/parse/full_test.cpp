#include "parse/full.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "fixture.hpp"
#include "parse/mime.hpp"
#include "parse/parts.hpp"
#include "parse/summary.hpp"

namespace corvelline::parse {
namespace {

using parse_test::fixture;

const std::string png_b64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

// Plain text as the reader shows it; `dir` is the attribute its letters
// give it.
std::string wrap(const std::string& inner, const std::string& dir = " dir=\"ltr\"") {
  return "<div style=\"white-space:pre-wrap;word-break:break-word;font-family:inherit\"" + dir + ">" + inner + "</div>";
}

Full open(const std::string& raw) {
  auto f = full(3, raw);
  if (!f) throw std::runtime_error("no message");
  return *f;
}

TEST(Full, PlainTextBecomesEscapedHtml) {
  Full f = open("Subject: t\r\n\r\na <b> &");
  EXPECT_EQ(f.text, "a <b> &");
  EXPECT_EQ(f.html, wrap("a &lt;b&gt; &amp;"));
  EXPECT_FALSE(f.has_remote_images);
  EXPECT_EQ(f.uid, 3u);
}

TEST(Full, AlternativeGivesPlainTextAndTheHtmlPart) {
  Full f = open(fixture("alternative.eml"));
  EXPECT_EQ(f.text, "Plain words for plain readers.");
  EXPECT_NE(f.html.find("Rich words"), std::string::npos);
  EXPECT_EQ(f.html.find("Plain words"), std::string::npos);
  EXPECT_EQ(f.html.find("Newsletter title"), std::string::npos);  // the title is no body text
  EXPECT_TRUE(f.attachments.empty());
}

// What the sanitiser's policy does to the HTML body of an opened message.
TEST(Full, HtmlBodyIsSanitised) {
  Full f = open(fixture("alternative.eml"));
  EXPECT_EQ(f.html.find("alert"), std::string::npos);
  EXPECT_EQ(f.html.find("steal"), std::string::npos);
  EXPECT_EQ(f.html.find("javascript:"), std::string::npos);
  EXPECT_NE(f.html.find("<style>p{color:red}</style>"), std::string::npos);
  EXPECT_NE(f.html.find("<a rel=\"noopener noreferrer\">click</a>"), std::string::npos);
  EXPECT_NE(f.html.find("src=\"logo.png\""), std::string::npos);
  EXPECT_FALSE(f.has_remote_images);

  EXPECT_TRUE(open("Content-Type: text/html\r\n\r\n<p><IMG SRC='https://x.example/a.png'></p>").has_remote_images);
}

TEST(Full, CidPictureIsFoldedAndKeepsItsIndex) {
  const std::string raw = fixture("related-cid.eml");
  Full f = open(raw);
  EXPECT_NE(f.html.find("data:image/png;base64," + png_b64), std::string::npos);
  EXPECT_EQ(f.html.find("cid:"), std::string::npos);
  EXPECT_FALSE(f.has_remote_images);
  ASSERT_EQ(f.attachments.size(), 1u);
  EXPECT_EQ(f.attachments[0], (Attachment{1, "report.pdf", "application/pdf", 48}));

  auto picture = attachment(raw, 0);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->name, "attachment");
  EXPECT_EQ(picture->mime, "image/png");
  EXPECT_EQ(picture->content.size(), 70u);
  EXPECT_EQ(picture->content.substr(1, 3), "PNG");
  auto pdf = attachment(raw, 1);
  ASSERT_TRUE(pdf);
  EXPECT_EQ(pdf->name, "report.pdf");
  EXPECT_TRUE(pdf->content.starts_with("%PDF-1.4\n"));
  EXPECT_FALSE(attachment(raw, 2));
}

// "cid:part1" must not fold into "cid:part10", and an empty Content-ID folds nothing.
TEST(Full, CidMatchesWholeIdsOnly) {
  Full f = open(fixture("cid-faults.eml"));
  EXPECT_EQ(f.html.find(png_b64), std::string::npos);  // part1 and <> are the first picture
  EXPECT_NE(f.html.find("data:image/png;base64,"), std::string::npos);
  EXPECT_NE(f.html.find("data:image/gif;base64,R0lGODlhAQABAAAAACw="), std::string::npos);
  EXPECT_EQ(f.html.find("cid:"), std::string::npos);
  std::vector<uint64_t> listed;
  for (const auto& a : f.attachments) listed.push_back(a.index);
  EXPECT_EQ(listed, (std::vector<uint64_t>{0, 2, 4}));
}

// A folded picture's type comes from the message: it must not end the
// attribute that holds the data URL and add attributes of its own.
TEST(Full, CidPictureTypeCannotLeaveTheAttribute) {
  for (const char* type : {"image\"onerror=\"alert`1`\" x=\"", "image/gif\"onerror=\"alert`1`\" x=\"",
                           "image\"/gif\"onerror=\"alert`1`\" x=\""}) {
    SCOPED_TRACE(type);
    const std::string raw =
        "Content-Type: multipart/related; boundary=\"r\"\r\n\r\n"
        "--r\r\nContent-Type: text/html\r\n\r\n<img src=\"cid:i\"><a href=\"cid:i\">x</a>\r\n"
        "--r\r\nContent-Type: " + std::string(type) + "\r\nContent-ID: <i>\r\n\r\nGIF\r\n--r--\r\n";
    Full f = open(raw);
    EXPECT_EQ(f.html.find("onerror"), std::string::npos) << f.html;
    EXPECT_EQ(f.html.find("cid:"), std::string::npos) << f.html;
  }
}

TEST(Full, AttachmentNamesTypesAndDecodedContent) {
  const std::string raw = fixture("attachment-names.eml");
  struct Case {
    uint64_t index;
    std::string name, mime, content;
  } cases[] = {
      {1, "attachment", "application/octet-stream", "a=b\r\nline two joined"},   // quoted-printable
      {2, "b\xC3\xA9n\xC3\xA9" "fices.csv", "text/csv", "a,b\r\n1,2"},          // RFC 2047 name
      {3, "na\xC3\xAFve plan.txt", "application/octet-stream", "hello"},          // RFC 2231 filename
      {4, "no-type.bin", "application/octet-stream", "raw bytes"},               // no Content-Type
      {5, "", "image/octet-stream", "xyz"},                                      // empty names, no subtype
  };
  Full f = open(raw);
  ASSERT_EQ(f.attachments.size(), 6u);
  EXPECT_EQ(f.attachments[0].name, "report.pdf");  // filename wins over name
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    auto a = attachment(raw, c.index);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->name, c.name);
    EXPECT_EQ(a->mime, c.mime);
    EXPECT_EQ(a->content, c.content);
    EXPECT_EQ(f.attachments[c.index], (Attachment{c.index, c.name, c.mime, c.content.size()}));
  }
}

TEST(Full, NestedMessageIsOneAttachment) {
  const std::string raw = fixture("nested-rfc822.eml");
  Full f = open(raw);
  EXPECT_EQ(f.text, "Forwarding the message below.");
  ASSERT_EQ(f.attachments.size(), 1u);
  EXPECT_EQ(f.attachments[0].name, "inner.eml");
  EXPECT_EQ(f.attachments[0].mime, "message/rfc822");
  auto inner = attachment(raw, 0);
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->content.size(), f.attachments[0].size);
  Full g = open(inner->content);
  EXPECT_EQ(g.subject, "inner");
  EXPECT_EQ(g.text, "Inner text.");
  ASSERT_EQ(g.attachments.size(), 1u);
  EXPECT_EQ(g.attachments[0].name, "inner.pdf");
}

// An attached message is saved byte for byte as it came: CR LF line ends,
// folding, blanks and the line break before the next delimiter as they
// stand, so that its signatures still verify.
TEST(Full, AttachedMessageIsSavedAsItCame) {
  const std::string inner = fixture("attached-message-inner.eml");
  struct Case {
    std::string name, raw;
    uint64_t index;
  } cases[] = {
      {"in multipart/mixed", fixture("attached-message.eml"), 0},
      {"the message's own top part", "Subject: fwd\r\nContent-Type: message/rfc822\r\n\r\n" + inner, 0},
      {"a digest part without headers, then a delimiter with blanks after it",
       "Content-Type: multipart/digest; boundary=d\r\n\r\n--d\r\n\r\n" + inner + "\r\n--d \t\r\n\r\n" + inner +
           "\r\n--d--\r\n",
       0},
      {"LF line ends stay LF", "Content-Type: multipart/mixed; boundary=m\n\n--m\nContent-Type: message/rfc822\n\n" +
                                   std::string("Subject: lf only\n\nline one\nline two\n") + "\n--m--\n",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Full f = open(c.raw);
    ASSERT_FALSE(f.attachments.empty());
    auto saved = attachment(c.raw, c.index);
    ASSERT_TRUE(saved);
    const std::string want = c.name.starts_with("LF") ? "Subject: lf only\n\nline one\nline two\n" : inner;
    EXPECT_EQ(saved->content, want);
    EXPECT_EQ(f.attachments[0].size, want.size());
  }
  Full f = open(fixture("attached-message.eml"));
  EXPECT_EQ(f.attachments.at(0).name, "signed.eml");
  EXPECT_EQ(f.attachments.at(0).mime, "message/rfc822");
}

// A message is read where its bytes stand: no copy of the whole is made,
// only of the header block where its address headers are renamed for GMime,
// so a part's content is read from those bytes themselves.
TEST(Full, MessagesAreReadWhereTheyStand) {
  for (const std::string head : {"Subject: no address\r\n", "From: Ann <ann@example.org>\r\nSubject: one\r\n"}) {
    SCOPED_TRACE(head);
    std::string raw = head +
                      "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
                      "first\r\n--b\r\nContent-Type: application/octet-stream\r\n\r\nsecond\r\n--b--\r\n";
    auto m = read_message(raw);
    ASSERT_TRUE(m);
    raw.replace(raw.find("second"), 6, "SECOND");
    Parts parts = designate(m.get());
    ASSERT_EQ(parts.attachments.size(), 1u);
    EXPECT_EQ(content(parts.attachments[0]), "SECOND");
  }
}

// An attachment is listed with the size of what saving it gives, whatever
// form its Base64 takes: plain lines, counted rather than decoded (short, or
// long enough to span many pieces of the count), and any other form, decoded
// (stray blanks, padding in the middle, or a count of symbols that is no
// multiple of four).
TEST(Full, Base64AttachmentsAreListedWithTheirSavedSize) {
  std::string lines;  // 100,016 symbols in lines of 76
  for (size_t i = 0; i < 100016; ++i) lines += std::string(i % 76 == 75 ? "Q\r\n" : "Q");
  std::string late_pad = lines, piece_end_pad = lines, symbol_after_pad = lines + "==\r\nQQ\r\n";
  late_pad[90000] = '=';
  piece_end_pad[65535] = '=';  // the last byte of the first 64 KiB read
  struct Case {
    std::string what, base64;
    uint64_t size;
  } cases[] = {
      {"plain", "QUJD\r\nREVG\r\n", 6},
      {"two pads", "QUJDRA==\r\n", 4},
      {"one pad, no line break", "QUJDREU=", 5},
      {"LF lines", "QU\nJD\nRA\n==\n", 4},
      {"empty", "", 0},
      {"long", lines, 75012},
      {"long, two pads", lines + "QQ==\r\n", 75013},
      {"a blank", "QUJD REVG\r\n", 6},
      {"padding, then symbols", "QQ==QUJD\r\n", 1},
      {"five symbols", "QUJDR\r\n", 3},
      {"long, padding in the middle", late_pad, 0},
      {"long, padding where a read ends", piece_end_pad, 0},
      {"long, symbols after the padding", symbol_after_pad, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string raw =
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nx\r\n--b\r\n"
        "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
        c.base64 + "\r\n--b--\r\n";
    Full f = open(raw);
    ASSERT_EQ(f.attachments.size(), 1u);
    auto saved = attachment(raw, f.attachments[0].index);
    ASSERT_TRUE(saved);
    if (c.size) {
      EXPECT_EQ(saved->content.size(), c.size);
    }
    EXPECT_EQ(f.attachments[0].size, saved->content.size());
  }
}

// A folded picture's data URL is the standard Base64 of what saving the
// picture gives, whatever form its own Base64 takes: taken as it stands
// when it is that already but for its line breaks, decoded and encoded
// again when it is not (bits set that the padding leaves unused, padding
// missing, misplaced or too long, stray characters), or another encoding.
void folded_picture(const std::string& encoding, const std::string& body) {
  const std::string raw =
      "Content-Type: multipart/related; boundary=b\r\n\r\n--b\r\nContent-Type: text/html\r\n\r\n"
      "<img src=\"cid:p\">\r\n--b\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: " + encoding +
      "\r\nContent-ID: <p>\r\n\r\n" + body + "\r\n--b--\r\n";
  Full f = open(raw);
  auto saved = attachment(raw, 0);
  EXPECT_TRUE(saved && f.attachments.empty());
  const std::string want = "<img src=\"data:image/png;base64," + (saved ? base64(saved->content) : "") + "\">";
  EXPECT_NE(f.html.find(want), std::string::npos) << f.html.substr(0, 200);
}

TEST(Full, FoldedPictureIsTheStandardBase64OfItsContent) {
  std::string lines;  // 100,016 symbols in lines of 76
  for (size_t i = 0; i < 100016; ++i) lines += std::string(i % 76 == 75 ? "Q\r\n" : "Q");
  std::string split_break = lines + "QQ==";
  split_break.insert(65535, "\r\n");  // CR the last byte of the first 64 KiB read, LF the first of the next
  // The last symbol in the first read, the padding alone in the next.
  const std::string first_read = std::string(65530, 'Q') + "\r\n\r\n\r\n";
  std::string unused_bits_read_before = first_read;
  unused_bits_read_before[65529] = 'R';
  struct Case {
    std::string what, encoding, body;
  } cases[] = {
      {"plain", "base64", "QUJD\r\nREVG\r\n"},
      {"two pads", "base64", "QUJDRA==\r\n"},
      {"one pad, no line break", "base64", "QUJDREU="},
      {"LF lines, padding on a line of its own", "base64", "QU\nJD\nRA\n==\n"},
      {"a CR inside a line", "base64", "QU\rJD\r\n"},
      {"empty", "base64", ""},
      {"every symbol", "base64", "+/+/\r\n"},
      {"long", "base64", lines},
      {"long, a CR LF split between reads", "base64", split_break},
      {"long, padding alone in a read", "base64", first_read + "=="},
      {"long, padding alone in a read, unused bits set before it", "base64", unused_bits_read_before + "=="},
      {"unused bits set before two pads", "base64", "QR==\r\n"},
      {"unused bits set before one pad", "base64", "QUJDREV=\r\n"},
      {"no padding", "base64", "QUJDRA\r\n"},
      {"three pads", "base64", "QUJDRA===\r\n"},
      {"padding, then symbols", "base64", "QQ==QUJD\r\n"},
      {"five symbols", "base64", "QUJDR\r\n"},
      {"a blank", "base64", "QUJD REVG\r\n"},
      {"a character out of the alphabet", "base64", "QUJD*REVG\r\n"},
      {"URL-safe alphabet", "base64", "-_-_\r\n"},
      {"quoted-printable", "quoted-printable", "A=42C=\r\nD"},
      {"7bit", "7bit", "GIF89a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    folded_picture(c.encoding, c.body);
  }
}

// The same over random bytes written in Base64 of random shapes: lines of
// any length, LF or CR LF, and now and then a flaw (padding cut or moved,
// unused bits set, a stray character or a lone CR).
TEST(Full, FoldedPictureIsTheStandardBase64OfRandomContent) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::string content(random() % (round % 50 == 0 ? 200000 : 100), '\0');
    for (char& c : content) c = static_cast<char>(random());
    std::string encoded = base64(content);
    switch (random() % 6) {
      case 0:
        if (encoded.ends_with('=')) encoded.pop_back();
        break;
      case 1:
        if (encoded.ends_with("==")) encoded[encoded.size() - 3] = 'B';
        else if (encoded.ends_with('=')) encoded[encoded.size() - 2] = 'F';
        break;
      case 2:
        encoded.insert(random() % (encoded.size() + 1), 1, "= \r*"[random() % 4]);
        break;
    }
    const size_t width = 1 + random() % 100;
    const std::string lf = random() % 2 ? "\r\n" : "\n";
    std::string body;
    for (size_t at = 0; at < encoded.size(); at += width) body += encoded.substr(at, width) + lf;
    SCOPED_TRACE(body.substr(0, 200));
    folded_picture("base64", body);
  }
}

TEST(Full, IdsAndReferences) {
  Full f = open(fixture("nested-rfc822.eml"));
  EXPECT_EQ(f.message_id, "<outer@example.com>");
  EXPECT_EQ(f.references, "<a@example.com> <b@example.com> <c@example.com>");
  Full g = open("References: <only@x>\r\nIn-Reply-To: <only@x>\r\n\r\nb");
  EXPECT_EQ(g.references, "<only@x>");
  EXPECT_EQ(g.message_id, "");
  EXPECT_EQ(open("Subject: s\r\n\r\nb").references, "");
}

// The four address headers however their names are written, every header
// of a name in turn, none of the other address headers mixed in.
TEST(Full, AddressHeadersAsWritten) {
  Full f = open(
      "FROM : A <a@example.org>\r\nSender: s@example.org\r\nto: b@example.org\r\nResent-To: r@example.org\r\n"
      "Bcc: x@example.org\r\ncC:c@example.org\r\nReply-To\t: d@example.org\r\nTo: =?utf-8?q?E?= <e@example.org>\r\n"
      "Resent-From: q@example.org\r\n\r\nbody");
  EXPECT_EQ(f.from, (Person{"A", "a@example.org"}));
  EXPECT_EQ(f.to, (std::vector<Person>{{"", "b@example.org"}, {"E", "e@example.org"}}));
  EXPECT_EQ(f.cc, (std::vector<Person>{{"", "c@example.org"}}));
  EXPECT_EQ(f.reply_to, (std::vector<Person>{{"", "d@example.org"}}));
}

TEST(Full, HtmlOnlyMessage) {
  Full f = open(fixture("html-only.eml"));
  EXPECT_EQ(f.text, "Caf\xC3\xA9 news\nLine\xC2\xA0one\nLine two & more\nx");
  EXPECT_EQ(f.html.find("Weekly"), std::string::npos);
  EXPECT_NE(f.html.find("Caf\xC3\xA9 news"), std::string::npos);
  // a quoted url('https://...') in a style attribute is a remote picture
  EXPECT_TRUE(f.has_remote_images);
}

TEST(Full, UnreadableMessageGivesNothing) {
  for (const std::string& raw : {std::string(), std::string("no header here\r\n"), std::string("\x00\x01", 2)}) {
    EXPECT_FALSE(full(1, raw));
    EXPECT_FALSE(attachment(raw, 0));
  }
}

// Body and attachment designation over the MIME tree.
TEST(Full, BodyDesignation) {
  auto message = [](const std::string& type, const std::string& parts) {
    return "Content-Type: " + type + "; boundary=\"b\"\r\n\r\n" + parts + "--b--\r\n";
  };
  auto part = [](const std::string& headers, const std::string& body) {
    return "--b\r\n" + headers + (headers.empty() ? "" : "\r\n") + "\r\n" + body + "\r\n";
  };
  struct Case {
    std::string name, raw, text, html_has;
    std::vector<uint64_t> listed;
  } cases[] = {
      {"html alternative only gives the text too",
       message("multipart/alternative", part("Content-Type: text/html", "<p>Only <b>html</b></p>")),
       "Only html", "Only", {}},
      {"html only: markup that looks like a title keeps the text after it",
       "Content-Type: text/html\r\n\r\n<textarea><title></textarea><p>Body text</p>", "<title>\nBody text",
       "Body text", {}},
      {"plain alternative only is rendered",
       message("multipart/alternative", part("Content-Type: text/plain", "just plain")), "just plain",
       wrap("just plain"), {}},
      {"mixed: the first text part begins the body, later ones follow it and are not listed",
       message("multipart/mixed", part("Content-Type: text/html", "<p>first</p>") +
                                      part("Content-Type: text/plain", "second") +
                                      part("Content-Type: text/html", "<p>third</p>")),
       "first\nsecond\nthird", "<p>first</p>" + wrap("second") + "<p>third</p>", {}},
      {"a text part marked as attachment is not the body",
       message("multipart/mixed", part("Content-Type: text/plain\r\nContent-Disposition: attachment", "file") +
                                      part("Content-Type: text/plain", "body")),
       "body", "body", {0}},
      {"an image before the text is listed",
       message("multipart/mixed", part("Content-Type: image/gif", "GIF") + part("", "untyped body")),
       "untyped body", "untyped body", {0}},
      {"related root named by start",
       "Content-Type: multipart/related; boundary=\"b\"; start=\"<root>\"\r\n\r\n" +
           part("Content-Type: text/plain\r\nContent-ID: <other>", "not root") +
           part("Content-Type: text/plain\r\nContent-ID: <root>", "root text") + "--b--\r\n",
       "root text", "root text", {0}},
      {"alternative of plain and related html",
       message("multipart/alternative",
               part("Content-Type: text/plain", "plain side") +
                   part("Content-Type: multipart/related; boundary=\"r\"",
                        "--r\r\nContent-Type: text/html\r\n\r\n<img src=\"cid:i\">rich side\r\n"
                        "--r\r\nContent-Type: image/gif\r\nContent-ID: <i>\r\n\r\nGIF\r\n--r--")),
       "plain side", "data:image/gif;base64,R0lG", {}},
      {"a top-level attachment leaves no body",
       "Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=a.pdf\r\n\r\n%PDF",
       "", wrap("", ""), {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Full f = open(c.raw);
    EXPECT_EQ(f.text, c.text);
    EXPECT_NE(f.html.find(c.html_has), std::string::npos) << f.html;
    std::vector<uint64_t> listed;
    for (const auto& a : f.attachments) listed.push_back(a.index);
    EXPECT_EQ(listed, c.listed);
  }
}

// A Content-Type that is not "type/subtype" reads as text/plain (RFC 2045
// §5.2), with the charset it names, at the top and inside a multipart.
TEST(Full, InvalidContentTypeIsPlainText) {
  struct Case {
    std::string file, text;
    std::vector<uint64_t> listed;
  } cases[] = {
      {"type-without-subtype.eml", "Caf\xC3\xA9 au lait.\n", {}},
      {"type-empty.eml", "Hello, reader of an empty type.\n", {}},
      {"type-garbage.eml", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n", {}},
      {"type-invalid-nested.eml", "Plain words, type without subtype.", {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Full f = open(fixture(c.file));
    EXPECT_EQ(f.text, c.text);
    std::vector<uint64_t> listed;
    for (const auto& a : f.attachments) listed.push_back(a.index);
    EXPECT_EQ(listed, c.listed);
  }
  EXPECT_EQ(open(fixture("type-without-subtype.eml")).html, wrap("Caf\xC3\xA9 au lait.\n"));
  EXPECT_NE(open(fixture("type-invalid-nested.eml")).html.find("Rich words."), std::string::npos);
}

TEST(Full, CharsetsComeOutAsUtf8) {
  struct Case {
    std::string charset, body, want;
  } cases[] = {
      {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"iso-2022-jp", "\x1b$B%F%9%H\x1b(B", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"},
      {"utf-8", "ok \xFF bad", "ok \xEF\xBF\xBD bad"},
      {"us-ascii", "caf\xE9", "caf\xC3\xA9"},
      {"x-no-such-charset", "b\xE4r", "b\xC3\xA4r"},
      {"x-no-such-charset", "b\xC3\xA4r", "b\xC3\xA4r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charset);
    EXPECT_EQ(open("Content-Type: text/plain; charset=" + c.charset + "\r\n\r\n" + c.body).text, c.want);
  }
}

// `levels` multiparts, each the only part of the one above, with a GIF at the
// bottom; every multipart closed, then a PDF as the top multipart's second part.
std::string nested(int levels, bool closed) {
  std::string raw = "Content-Type: multipart/mixed; boundary=b0\r\n\r\n";
  for (int i = 1; i < levels; ++i)
    raw += "--b" + std::to_string(i - 1) + "\r\nContent-Type: multipart/mixed; boundary=b" + std::to_string(i) +
           "\r\n\r\n";
  raw += "--b" + std::to_string(levels - 1) + "\r\nContent-Type: image/gif\r\n\r\nGIF\r\n";
  if (!closed) return raw;
  for (int i = levels - 1; i > 0; --i) raw += "--b" + std::to_string(i) + "--\r\n";
  return raw + "--b0\r\nContent-Type: application/pdf\r\n\r\n%PDF\r\n--b0--\r\n";
}

// Hostile nesting costs neither the stack nor the designation's
// consistency: what lies past the bound is one attachment holding that
// subtree as it came, which opens again as a message.
TEST(Full, DeepNestingBecomesOneAttachment) {
  const std::string raw = nested(20000, false);
  Full f = open(raw);
  ASSERT_EQ(f.attachments.size(), 1u);
  EXPECT_EQ(f.attachments[0].mime, "multipart/mixed");
  auto subtree = attachment(raw, 0);
  ASSERT_TRUE(subtree);
  const std::string head = "Content-Type: multipart/mixed; boundary=b" + std::to_string(max_depth) + "\r\n";
  // (not EXPECT_EQ: its line diff of two 1 MB texts takes gigabytes)
  EXPECT_TRUE(subtree->content == raw.substr(raw.find(head))) << subtree->content.size();
  EXPECT_EQ(f.attachments[0].size, subtree->content.size());

  const std::string shallow = nested(max_depth + 6, true);
  Full g = open(shallow);
  ASSERT_EQ(g.attachments.size(), 2u);
  EXPECT_EQ(g.attachments[1].mime, "application/pdf");
  auto deep = attachment(shallow, 0);
  ASSERT_TRUE(deep);
  EXPECT_TRUE(deep->content.starts_with(head)) << deep->content.substr(0, 80);
  EXPECT_TRUE(deep->content.ends_with("--b" + std::to_string(max_depth) + "--")) << deep->content;
  Full saved = open(deep->content);
  ASSERT_EQ(saved.attachments.size(), 1u);
  EXPECT_EQ(saved.attachments[0].mime, "image/gif");
  EXPECT_EQ(attachment(deep->content, 0)->content, "GIF");
}

bool all_valid(const Json& j) {
  if (j.is_string()) return valid_utf8(j.get<std::string>()) == j.get<std::string>();
  if (!j.is_structured()) return true;
  for (const auto& v : j)
    if (!all_valid(v)) return false;
  return true;
}

TEST(Full, OutputIsValidUtf8WhateverComesIn) {
  const std::string raw =
      "From: \xFF\xFE <a\xC0@b.c>\r\nTo: =?x-bogus?B?/w==?= <x@y>\r\nSubject: \xC3\x28 =?utf-8?B?/w==?=\r\n"
      "Message-ID: <\xFF@x>\r\nReferences: <\xFE@x>\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
      "--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>\xFF\xC0</p><title>\xFF</title>\r\n"
      "--b\r\nContent-Type: application/x-\xFF; name=\"\xFF.bin\"\r\n\r\nx\r\n--b--\r\n";
  Full f = open(raw);
  EXPECT_TRUE(all_valid(to_json(f))) << dump(to_json(f));
  EXPECT_TRUE(all_valid(to_json(summary(1, raw, 1, {"\xFF"}))));
}

// Command tasks parse on many threads at once; each result is the one a single thread gets.
TEST(Full, ParsesOnManyThreadsAtOnce) {
  std::vector<std::string> raws, want;
  for (const char* name : {"alternative.eml", "related-cid.eml", "rfc2047.eml", "attachment-names.eml"}) {
    raws.push_back(fixture(name));
    want.push_back(dump(to_json(open(raws.back()))) + dump(to_json(summary(1, raws.back(), 1, {}))));
  }
  std::vector<int> mismatches(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round)
        for (size_t i = 0; i < raws.size(); ++i) {
          auto f = full(3, raws[i]);
          if (!f || dump(to_json(*f)) + dump(to_json(summary(1, raws[i], 1, {}))) != want[i]) ++mismatches[t];
        }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

}  // namespace
}  // namespace corvelline::parse
