#include <gtest/gtest.h>

#include "base/error.hpp"
#include "smtp/base64.hpp"
#include "smtp/header.hpp"
#include "smtp/transfer.hpp"

namespace corvelline::smtp {
namespace {

TEST(Base64, StrictDecoding) {
  struct Case {
    const char* in;
    std::string out;  // or the error text
    bool ok;
  } cases[] = {
      {"", "", true},
      {"QQ==", "A", true},
      {"QUI=", "AB", true},
      {"QUJD", "ABC", true},
      {"+/+/", "\xfb\xff\xbf", true},
      {"QQ", "Invalid padding", false},
      {"QQ=", "Invalid padding", false},
      {"QUI", "Invalid padding", false},
      {"Q", "Invalid input length: 1", false},
      {"QUJDR", "Invalid input length: 5", false},
      {"QR==", "Invalid last symbol 82, offset 1.", false},
      {"QUJ=", "Invalid last symbol 74, offset 2.", false},
      {"Q!==", "Invalid symbol 33, offset 1.", false},
      {"QU JD", "Invalid symbol 32, offset 2.", false},
      {"QUJD\r\n", "Invalid symbol 13, offset 4.", false},
      {"QQ==QQ==", "Invalid symbol 61, offset 2.", false},
      {"Q===", "Invalid symbol 61, offset 1.", false},
      {"QQ===", "Invalid symbol 61, offset 4.", false},
      {"=QQQ", "Invalid symbol 61, offset 0.", false},
      {"QUJD_-==", "Invalid symbol 95, offset 4.", false},
  };
  for (const auto& c : cases) {
    try {
      std::string out = base64_decode(c.in);
      EXPECT_TRUE(c.ok) << c.in;
      EXPECT_EQ(out, c.out) << c.in;
    } catch (const Error& e) {
      EXPECT_FALSE(c.ok) << c.in << ": " << err(e);
      EXPECT_EQ(err(e), c.out) << c.in;
    }
  }
}

TEST(Base64, LinesOf76) {
  std::string bytes(200, '\xff');
  std::string b = base64_lines(bytes);
  EXPECT_EQ(b.substr(0, 78), std::string(76, '/') + "\r\n");
  EXPECT_EQ(b.size(), 268u + 2 * 3);
  EXPECT_NE(b.substr(b.size() - 2), "\r\n");
  EXPECT_EQ(base64_decode(base64(bytes)), bytes);
}

TEST(QuotedPrintable, Table) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain text", "plain text"},
      {"a=b", "a=3Db"},
      {"trailing \r\nand\t\r\nend ", "trailing=20\r\nand=09\r\nend=20"},
      {"caf\xc3\xa9", "caf=C3=A9"},
      {"lone\rcr and\nlf", "lone=0Dcr and=0Alf"},
      {std::string(76, 'x'), std::string(76, 'x')},
      {std::string(77, 'x'), std::string(75, 'x') + "=\r\n" + "xx"},
      {std::string(74, 'x') + "\xc3\xa9", std::string(74, 'x') + "=\r\n=C3=A9"},
      {std::string(73, 'x') + "=", std::string(73, 'x') + "=3D"},
      {std::string(75, 'x') + " y", std::string(75, 'x') + "=\r\n y"},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_printable(c.in), c.out) << c.in;
}

TEST(Header, EncodedTextKeepsAsciiWords) {
  EXPECT_EQ(encode_text("Re: Hello"), "Re: Hello");
  EXPECT_EQ(encode_text(""), "");
  EXPECT_EQ(encode_text("Re: Grüße aus Köln"), "Re: =?UTF-8?B?R3LDvMOfZQ==?= aus =?UTF-8?B?S8O2bG4=?=");
  // Adjacent encoded words share one run, so the blank between them stays.
  EXPECT_EQ(encode_text("Ä Ö"), "=?UTF-8?B?w4Qgw5Y=?=");
  // Text that a reader would take for an encoded word is encoded itself.
  EXPECT_EQ(encode_text("=?utf-8?q?x?="), "=?UTF-8?B?PT91dGYtOD9xP3g/PQ==?=");
  // Long runs split between whole characters, each word within 75.
  std::string jp;
  for (int i = 0; i < 20; ++i) jp += "日本";
  std::string enc = encode_text(jp);
  size_t words = 0;
  for (size_t at = 0; at < enc.size(); ++words) {
    size_t end = enc.find(' ', at);
    if (end == std::string::npos) end = enc.size();
    EXPECT_LE(end - at, 75u);
    at = end + 1;
  }
  EXPECT_EQ(words, 3u);
}

TEST(Header, Phrases) {
  EXPECT_EQ(encode_phrase("John Doe"), "John Doe");
  EXPECT_EQ(encode_phrase("Doe, John"), "\"Doe, John\"");
  EXPECT_EQ(encode_phrase("A \"q\" b\\"), "\"A \\\"q\\\" b\\\\\"");
  EXPECT_EQ(encode_phrase("Jr. Smith"), "\"Jr. Smith\"");
  EXPECT_EQ(encode_phrase(" padded"), "\" padded\"");
  EXPECT_EQ(encode_phrase("=?utf-8?q?x?="), "\"=?utf-8?q?x?=\"");
  EXPECT_EQ(encode_phrase("José"), "=?UTF-8?B?Sm9zw6k=?=");
  EXPECT_EQ(mailbox_text({"", "a@b.example"}), "a@b.example");
  EXPECT_EQ(mailbox_text({"A B", "a@b.example"}), "A B <a@b.example>");
}

TEST(Header, Folding) {
  EXPECT_EQ(header_line("Subject", "short"), "Subject: short\r\n");
  std::string words;
  for (int i = 0; i < 30; ++i) words += "word" + std::to_string(i) + " ";
  words += "end";
  std::string folded = header_line("Subject", words);
  std::string unfolded;
  size_t from = 0;
  for (size_t at; (at = folded.find("\r\n", from)) != std::string::npos; from = at + 2) {
    EXPECT_LE(at - from, 78u);
    unfolded += folded.substr(from, at - from);
  }
  EXPECT_EQ(unfolded, "Subject: " + words);
  // No break inside a quoted string, none that leaves a blank-only line,
  // and a word longer than a line stays whole.
  std::string quoted = "\"" + std::string(40, 'q') + " " + std::string(40, 'q') + "\" <a@b.example>";
  EXPECT_EQ(header_line("To", quoted), "To: \"" + std::string(40, 'q') + " " + std::string(40, 'q') +
                                           "\"\r\n <a@b.example>\r\n");
  std::string long_word(100, 'w');
  EXPECT_EQ(header_line("X", long_word + "   "), "X: " + long_word + "   \r\n");
  EXPECT_EQ(header_line("X", "a " + long_word), "X: a\r\n " + long_word + "\r\n");
}

TEST(Header, AttachmentFileNames) {
  EXPECT_EQ(attachment_disposition("report.pdf"), "attachment; filename=\"report.pdf\"");
  EXPECT_EQ(attachment_disposition(""), "attachment; filename=\"\"");
  EXPECT_EQ(attachment_disposition("say \"hi\".txt"), "attachment; filename*=UTF-8''say%20%22hi%22.txt");
  EXPECT_EQ(attachment_disposition("a\r\nb"), "attachment; filename*=UTF-8''a%0D%0Ab");
  EXPECT_EQ(attachment_disposition("Résumé.pdf"), "attachment; filename*=UTF-8''R%C3%A9sum%C3%A9.pdf");
  // Long names go in numbered sections, each on a line of its own within 78
  // characters, never splitting a character.
  std::string long_name;
  for (int i = 0; i < 12; ++i) long_name += "éé";
  auto e = [](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "%C3%A9";
    return out;
  };
  EXPECT_EQ(attachment_disposition(long_name + ".txt"),
            "attachment; filename*0*=UTF-8''" + e(9) + "; filename*1*=" + e(10) + "; filename*2*=" + e(5) + ".txt");
  EXPECT_EQ(header_line("Content-Disposition", attachment_disposition(long_name + ".txt")),
            "Content-Disposition: attachment;\r\n filename*0*=UTF-8''" + e(9) + ";\r\n filename*1*=" + e(10) +
                ";\r\n filename*2*=" + e(5) + ".txt\r\n");
  // A plain name stays one quoted string while it fits on a line.
  const std::string fits(66, 'a'), too_long(67, 'a');
  EXPECT_EQ(attachment_disposition(fits), "attachment; filename=\"" + fits + "\"");
  EXPECT_EQ(attachment_disposition(too_long), "attachment; filename*0*=UTF-8''" + std::string(57, 'a') +
                                                  "; filename*1*=" + std::string(10, 'a'));
}

TEST(Header, MediaTypes) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: not a media type
  } cases[] = {
      {"image/png", "image/png"},
      {"text/plain;charset=utf-8", "text/plain; charset=utf-8"},
      {" text/csv ; charset=\"utf-8\" ; header=present ", "text/csv; charset=\"utf-8\"; header=present"},
      {"application/vnd.ms-excel;", "application/vnd.ms-excel"},
      {"", nullptr},
      {"png", nullptr},
      {"image/", nullptr},
      {"/png", nullptr},
      {"image/png; x", nullptr},
      {"image/png; x=", nullptr},
      {"image/png; x=\"open", nullptr},
      {"image/png\r\nBcc: a@b", nullptr},
      {"text/plain; charset=utf-8\nX: y", nullptr},
      {"imäge/png", nullptr},
  };
  for (const auto& c : cases) {
    auto t = media_type(c.in);
    if (c.out) {
      ASSERT_TRUE(t) << c.in;
      EXPECT_EQ(*t, c.out);
    } else {
      EXPECT_FALSE(t) << c.in << " -> " << *t;
    }
  }
}

TEST(TransferEncoding, Attachments) {
  struct Case {
    std::string bytes;
    Cte cte;
  } cases[] = {
      {"line 1\r\nline 2\r\n", Cte::seven_bit},
      {"", Cte::seven_bit},
      {"unix\nlines\n", Cte::quoted_printable},
      {"bare\rcr", Cte::quoted_printable},
      {std::string(80, 'x'), Cte::quoted_printable},
      {std::string("nul\0byte", 8), Cte::quoted_printable},
      {"caf\xc3\xa9 is mostly ascii", Cte::base64},
      {"\x01\x02\x03\x04 ab", Cte::seven_bit},
      {std::string("\x01\x02\x03\0 ab", 7), Cte::base64},
  };
  for (const auto& c : cases) {
    Body b = file_body(c.bytes);
    EXPECT_EQ(b.cte, c.cte) << c.bytes;
    if (c.cte == Cte::seven_bit) {
      EXPECT_EQ(b.encoded, c.bytes);
    }
    if (c.cte == Cte::base64) {
      EXPECT_EQ(base64_decode(base64(c.bytes)), c.bytes);
    }
  }
  EXPECT_EQ(file_body("unix\nlines\n").encoded, "unix=0Alines=0A");
}

// An attachment read from its Base64 text in pieces (3072 bytes each) is
// encoded as its decoded bytes are, also where what decides the encoding
// straddles two pieces; errors are the decoder's.
TEST(TransferEncoding, AttachmentsFromBase64AsFromTheirBytes) {
  constexpr size_t piece = 3072;
  auto lines = [](size_t n, size_t width) {
    std::string out;
    while (out.size() + width + 2 <= n) out += std::string(width, 'x') + "\r\n";
    return out + std::string(n - out.size(), 'y');
  };
  std::string binary;
  for (size_t i = 0; i < 3 * piece + 7; ++i) binary += static_cast<char>(i * 131 % 256);
  std::string pair_across = lines(piece - 1, 70);
  pair_across.back() = '\r';
  pair_across += "\nmore\r\n";
  std::string lone_lf_across = lines(piece, 70) + "\nafter";
  std::string long_line_across = lines(piece - 40, 70) + std::string(80, 'z');
  std::string late_byte = lines(4 * piece, 70) + "\xe9";
  std::string cr_last = lines(piece, 70) + "\r";
  struct Case {
    const char* what;
    std::string bytes;
    Cte cte;
  } cases[] = {
      {"binary", binary, Cte::base64},
      {"CR LF pair across pieces", pair_across, Cte::seven_bit},
      {"lone LF at a piece start", lone_lf_across, Cte::quoted_printable},
      {"long line across pieces", long_line_across, Cte::quoted_printable},
      {"one byte outside ASCII at the end", late_byte, Cte::base64},
      {"CR at the very end", cr_last, Cte::quoted_printable},
      {"empty", "", Cte::seven_bit},
  };
  for (const auto& c : cases) {
    Body from_text = file_body_base64(base64(c.bytes));
    Body from_bytes = file_body(c.bytes);
    EXPECT_EQ(from_text.cte, c.cte) << c.what;
    EXPECT_EQ(from_bytes.cte, c.cte) << c.what;
    EXPECT_EQ(from_text.encoded, from_bytes.encoded) << c.what;
  }
  for (const char* bad : {"QQ", "Q!==", "QR=="}) {
    try {
      file_body_base64(bad);
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      try {
        base64_decode(bad);
      } catch (const Error& d) {
        EXPECT_EQ(err(e), err(d));
      }
    }
  }
}

}  // namespace
}  // namespace corvelline::smtp
