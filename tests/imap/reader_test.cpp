// The response reader on recorded Dovecot sessions, fed in every way the
// network may cut them, and on inputs Dovecot will not send.
#include "imap/reader.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "base/error.hpp"

namespace corvelline::imap {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string data_path(const std::string& name) { return std::string(CORVELLINE_TEST_DATA) + "/imap/" + name; }

std::string escaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : " ") + s;
  return out;
}

// One line per response, for comparing with the .parsed files.
std::string render(const Response& r) {
  std::ostringstream o;
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Condition>) {
          static const char* names[] = {"OK", "NO", "BAD", "PREAUTH", "BYE"};
          o << (v.tag.empty() ? "*" : v.tag) << " " << names[static_cast<int>(v.status)] << " code=[" << v.code
            << "] text=[" << v.text << "]";
        } else if constexpr (std::is_same_v<T, Continuation>) {
          o << "+ [" << v.text << "]";
        } else if constexpr (std::is_same_v<T, Capability>) {
          o << "CAPABILITY " << joined(v.names);
        } else if constexpr (std::is_same_v<T, List>) {
          o << "LIST (" << joined(v.attributes) << ") delimiter=[" << v.delimiter << "] name=[" << v.name << "]";
        } else if constexpr (std::is_same_v<T, Status>) {
          o << "STATUS [" << v.mailbox << "]";
          for (const auto& [k, n] : v.items) o << " " << k << "=" << n;
        } else if constexpr (std::is_same_v<T, Search>) {
          o << "SEARCH";
          for (auto n : v.numbers) o << " " << n;
        } else if constexpr (std::is_same_v<T, Flags>) {
          o << "FLAGS (" << joined(v.flags) << ")";
        } else if constexpr (std::is_same_v<T, Exists>) {
          o << "EXISTS " << v.count;
        } else if constexpr (std::is_same_v<T, Fetch>) {
          o << "FETCH " << v.seq;
          if (v.uid) o << " uid=" << *v.uid;
          if (v.flags) o << " flags=(" << joined(*v.flags) << ")";
          if (v.size) o << " size=" << *v.size;
          if (v.modseq) o << " modseq=" << *v.modseq;
          if (v.text_charset) o << " charset=[" << *v.text_charset << "]";
          for (const auto& s : v.sections) {
            o << " [" << s.name << "]";
            if (s.origin) o << "<" << *s.origin << ">";
            if (!s.data) {
              o << "=NIL";
            } else {
              o << "=" << s.data->size() << ":" << escaped(s.data->substr(0, 60));
            }
          }
        } else if constexpr (std::is_same_v<T, Namespaces>) {
          o << "NAMESPACE";
          for (const auto* group : {&v.personal, &v.others, &v.shared}) {
            o << " (";
            for (const auto& n : *group) o << "[" << n.prefix << "|" << n.delimiter << "]";
            o << ")";
          }
        } else {
          o << "OTHER [" << v.line << "]";
        }
      },
      r);
  return o.str();
}

// Feeds `bytes` in the pieces `cuts` marks (offsets where a new piece
// starts) and renders every response, one per line.
std::string run(const std::string& bytes, std::vector<size_t> cuts) {
  Reader reader;
  std::string out;
  cuts.push_back(bytes.size());
  size_t from = 0;
  for (size_t cut : cuts) {
    if (cut <= from) continue;
    reader.feed(std::string_view(bytes).substr(from, cut - from));
    from = cut;
    while (auto r = reader.next()) out += render(*r) + "\n";
  }
  EXPECT_EQ(reader.pending(), 0u);
  return out;
}

// Offsets inside each {n} literal of the transcript: its first byte, its
// middle and its last byte.
std::vector<size_t> inside_literals(const std::string& bytes) {
  std::vector<size_t> cuts;
  size_t pos = 0;
  while ((pos = bytes.find("}\r\n", pos)) != std::string::npos) {
    size_t open = bytes.rfind('{', pos);
    size_t n = std::stoul(bytes.substr(open + 1, pos - open - 1));
    size_t start = pos + 3;
    if (n > 0) cuts.insert(cuts.end(), {start, start + n / 2, start + n - 1});
    pos = start + n;
  }
  return cuts;
}

struct Feeding {
  const char* name;
  std::function<std::vector<size_t>(const std::string&)> cuts;
};

const Feeding feedings[] = {
    {"whole", [](const std::string&) { return std::vector<size_t>{}; }},
    {"byte by byte",
     [](const std::string& b) {
       std::vector<size_t> c;
       for (size_t i = 1; i < b.size(); ++i) c.push_back(i);
       return c;
     }},
    {"between CR and LF",
     [](const std::string& b) {
       std::vector<size_t> c;
       for (size_t i = 1; i < b.size(); ++i)
         if (b[i - 1] == '\r' && b[i] == '\n') c.push_back(i);
       return c;
     }},
    {"inside literals", inside_literals},
};

class ImapTranscript : public ::testing::TestWithParam<const char*> {};

TEST_P(ImapTranscript, EveryFeedingGivesTheRecordedResponses) {
  const std::string bytes = read_file(data_path(std::string(GetParam()) + ".imap"));
  const std::string expected = read_file(data_path(std::string(GetParam()) + ".parsed"));
  ASSERT_FALSE(bytes.empty());
  for (const Feeding& f : feedings) {
    const std::string got = run(bytes, f.cuts(bytes));
    EXPECT_EQ(got, expected) << f.name;
    if (got != expected) {
      std::ofstream(std::string(CORVELLINE_BINARY_DIR) + "/" + GetParam() + ".parsed.actual") << got;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Dovecot, ImapTranscript, ::testing::Values("setup", "messages", "folders", "starttls"));

std::vector<Response> all(const std::string& bytes) {
  Reader reader;
  reader.feed(bytes);
  std::vector<Response> out;
  while (auto r = reader.next()) out.push_back(std::move(*r));
  return out;
}

TEST(ImapReader, LiteralsKeepTheirBytesExactly) {
  // The header holds "{5}" + CRLF inside the literal, which must not frame.
  auto responses = all(read_file(data_path("messages.imap")));
  const Fetch* second = nullptr;
  for (const auto& r : responses)
    if (auto* f = std::get_if<Fetch>(&r); f && f->uid == 2u && f->section("HEADER")) second = f;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(*second->section("header"),
            "From: =?UTF-8?Q?Zo=C3=AB?= <zoe@example.org>\r\nTo: bob@example.org\r\n"
            "Subject: a literal {5}\r\n and braces\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n");
  EXPECT_EQ(second->size, 206u);
}

// Responses Dovecot does not send us but other servers may.
TEST(ImapReader, OtherServersForms) {
  struct Case {
    std::string input, rendered;
  };
  const Case cases[] = {
      {"* LIST (\\NoInferiors) NIL inbox\r\n", "LIST (\\NoInferiors) delimiter=[] name=[INBOX]\n"},
      {"* LIST () \".\" {7}\r\nA \"b\"\\c\r\n", "LIST () delimiter=[.] name=[A \"b\"\\c]\n"},
      {"* LIST (\\HasNoChildren) \"\\\\\" \"a\\\\b\"\r\n", "LIST (\\HasNoChildren) delimiter=[\\] name=[a\\b]\n"},
      {"* list (\\noselect) \"/\" [Gmail]\r\n", "LIST (\\noselect) delimiter=[/] name=[[Gmail]]\n"},
      {"* LIST () \"/\" INBOX (\"CHILDINFO\" (\"SUBSCRIBED\"))\r\n", "LIST () delimiter=[/] name=[INBOX]\n"},
      {"* STATUS {5}\r\ninBox (UNSEEN 3)\r\n", "STATUS [INBOX] UNSEEN=3\n"},
      {"* STATUS \"a b\" (unseen 18446744073709551 messages 1)\r\n",
       "STATUS [a b] UNSEEN=18446744073709551 MESSAGES=1\n"},
      {"* SEARCH 4 2 (MODSEQ 917162500)\r\n", "SEARCH 4 2\n"},
      {"+\r\n+ go ahead\r\n", "+ []\n+ [go ahead]\n"},
      {"A7 ok\r\n", "A7 OK code=[] text=[]\n"},
      {"a1 NO [AUTHENTICATIONFAILED] Authentication failed.\n",
       "a1 NO code=[AUTHENTICATIONFAILED] text=[Authentication failed.]\n"},
      {"* PREAUTH IMAP4rev1 server logged in as Smith\r\n",
       "* PREAUTH code=[] text=[IMAP4rev1 server logged in as Smith]\n"},
      {"* 12 fetch (body[header] NIL uid 7 Flags (\\Seen))\r\n", "FETCH 12 uid=7 flags=(\\Seen) [header]=NIL\n"},
      {"* 1 FETCH (RFC822.HEADER {3}\r\nA\r\n RFC822 \"x\" RFC822.TEXT {0}\r\n)\r\n",
       "FETCH 1 [HEADER]=3:A\\r\\n []=1:x [TEXT]=0:\n"},
      {"* 1 FETCH (BODY[]<100> {2+}\r\nab BINARY[1] ~{1}\r\nz MODSEQ (5) X-GM-LABELS (\\Inbox \"a b\"))\r\n",
       "FETCH 1 modseq=5 []<100>=2:ab\n"},
      {"* 2 FETCH (UID 9 MODSEQ (18446744073709551) FLAGS ($Claim))\r\n",
       "FETCH 2 uid=9 flags=($Claim) modseq=18446744073709551\n"},
      {"* 3 EXPUNGE\r\n* 4 RECENT\r\n", "OTHER [* 3 EXPUNGE]\nOTHER [* 4 RECENT]\n"},
      // RFC 2342 §5: three groups, each NIL or a list; extensions skipped.
      {"* NAMESPACE ((\"\" \"/\")) NIL NIL\r\n", "NAMESPACE ([|/]) () ()\n"},
      {"* namespace ((\"INBOX.\" \".\")) ((\"#users.\" \".\")) ((\"#shared.\" \".\")(\"#public.\" \".\"))\r\n",
       "NAMESPACE ([INBOX.|.]) ([#users.|.]) ([#shared.|.][#public.|.])\n"},
      {"* NAMESPACE ((\"\" NIL)) NIL ( ( {7}\r\nPublic/ \"/\" \"X-PARAM\" (\"a\" \"b\") ) )\r\n",
       "NAMESPACE ([|]) () ([Public/|/])\n"},
      {"* OK [ALERT] a text ending in {2}\r\nab\r\n", "* OK code=[ALERT] text=[a text ending in {2}\r\nab]\n"},
  };
  for (const Case& c : cases) {
    std::string got;
    for (const auto& r : all(c.input)) got += render(r) + "\n";
    EXPECT_EQ(got, c.rendered) << escaped(c.input);
  }
}

// BODYSTRUCTURE gives the charset of the message's first text/plain part
// that is no attachment, else of its first such text/html part; an attached
// message is not looked into.
TEST(ImapReader, BodyStructureNamesTheFirstTextCharset) {
  const std::string plain_koi8 = "(\"TEXT\" \"PLAIN\" (\"CHARSET\" \"koi8-r\") NIL NIL \"8BIT\" 6 1 NIL NIL NIL NIL)";
  const std::string html_sjis = "(\"text\" \"html\" (\"charset\" \"Shift_JIS\" \"x\" \"y\") NIL NIL \"7BIT\" 9 1)";
  const std::string pdf = "(\"APPLICATION\" \"PDF\" (\"NAME\" \"a.pdf\") NIL NIL \"BASE64\" 4 NIL "
                          "(\"ATTACHMENT\" (\"FILENAME\" \"a.pdf\")) NIL NIL)";
  const std::string attached_plain = "(\"TEXT\" \"PLAIN\" (\"CHARSET\" \"big5\") NIL NIL \"7BIT\" 2 1 NIL "
                                     "(\"attachment\" NIL) NIL NIL)";
  const std::string message = "(\"MESSAGE\" \"RFC822\" NIL NIL NIL \"7BIT\" 99 (NIL \"s\" NIL NIL NIL NIL NIL NIL NIL "
                              "NIL) " + plain_koi8 + " 5 NIL NIL NIL NIL)";
  const std::pair<std::string, std::string> cases[] = {
      {plain_koi8, "koi8-r"},
      {"(" + plain_koi8 + pdf + " \"MIXED\" (\"BOUNDARY\" \"b\") NIL NIL NIL)", "koi8-r"},
      {"((" + html_sjis + plain_koi8 + " \"ALTERNATIVE\")" + pdf + " \"MIXED\")", "koi8-r"},
      {"(" + html_sjis + pdf + " \"MIXED\")", "Shift_JIS"},
      {"(" + attached_plain + html_sjis + " \"MIXED\")", "Shift_JIS"},
      {"(" + message + html_sjis + " \"MIXED\")", "Shift_JIS"},
      {"(\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 2 1)", ""},
      {"(\"TEXT\" \"PLAIN\" (\"CHARSET\" {9}\r\nshift_jis) NIL NIL \"7BIT\" 2 1)", "shift_jis"},
      {"(" + pdf + pdf + " \"MIXED\")", ""},
      {"NIL", ""},
  };
  for (const auto& [structure, charset] : cases) {
    const std::string input = "* 1 FETCH (UID 3 BODYSTRUCTURE " + structure + ")\r\n";
    std::string got;
    for (const auto& r : all(input)) got += render(r);
    EXPECT_EQ(got, "FETCH 1 uid=3 charset=[" + charset + "]") << escaped(input);
  }
}

TEST(ImapReader, MalformedResponsesFailAndTheReaderGoesOn) {
  struct Case {
    std::string input, error;
  };
  const Case cases[] = {
      {"* 1 FETCH (UID x)\r\n", "parse: expected a number in a FETCH response"},
      {"* 1 FETCH (UID 4294967296)\r\n", "parse: number out of range in a FETCH response"},
      {"* 1 FETCH (UID 5\r\n", "parse: unexpected end of a FETCH response"},
      {"* 1 FETCH (MODSEQ 5)\r\n", "parse: expected '(' in a FETCH response"},
      {"* 1 FETCH (MODSEQ (5 6))\r\n", "parse: expected ')' in a FETCH response"},
      {"* 1 FETCH (BODY[HEADER {3}\r\nabc)\r\n", "parse: expected ']' in a FETCH response"},
      {"* 1 FETCH (FLAGS (\\Seen)\r\n", "parse: unexpected end of a FETCH response"},
      {"* 1 FETCH (BODY[] {3} x)\r\n", "parse: expected a line break after a literal's size in a FETCH response"},
      {"* 1 FETCH (X " + std::string(100, '(') + ")\r\n", "parse: lists nested too deeply in a FETCH response"},
      {"* 1 FETCH (BODYSTRUCTURE " + std::string(100, '(') + ")\r\n",
       "parse: lists nested too deeply in a FETCH response"},
      {"* 1 FETCH (BODYSTRUCTURE (\"TEXT\" \"PLAIN\")\r\n", "parse: unexpected end of a FETCH response"},
      {"* LIST (\\Noselect \"/\" x\r\n", "parse: expected a flag in a LIST response"},
      {"* LIST () \"/\" \"open\r\n", "parse: unexpected end of a LIST response"},
      {"* LIST () \"/\r\" x\r\n", "parse: line break in a quoted string in a LIST response"},
      {"* LIST () slash x\r\n", "parse: expected a delimiter or NIL in a LIST response"},
      {"* STATUS x (UNSEEN many)\r\n", "parse: expected a number in a STATUS response"},
      {"* SEARCH 1 two\r\n", "parse: expected a number in a SEARCH response"},
      {"* FLAGS \\Seen\r\n", "parse: expected '(' in a FLAGS response"},
      {"* NAMESPACE ((\"\" \"/\")) NIL\r\n", "parse: unexpected end of a NAMESPACE response"},
      {"* NAMESPACE ((\"\" \"/\")) none NIL\r\n", "parse: expected a namespace list or NIL in a NAMESPACE response"},
      {"* NAMESPACE (\"\" \"/\") NIL NIL\r\n", "parse: expected '(' in a NAMESPACE response"},
      {"a1 MAYBE later\r\n", "parse: unknown status \"MAYBE\" in a tagged response"},
      {"\r\n", "parse: unexpected end of a response"},
      {" x\r\n", "parse: expected a tag in a response"},
      {"*\r\n", "parse: unexpected end of a response"},
  };
  for (const Case& c : cases) {
    Reader reader;
    reader.feed(c.input + "a9 OK after\r\n");
    try {
      reader.next();
      ADD_FAILURE() << "no failure for " << escaped(c.input);
    } catch (const Error& e) {
      EXPECT_EQ(err(e), c.error) << escaped(c.input);
    }
    auto after = reader.next();
    ASSERT_TRUE(after) << escaped(c.input);
    EXPECT_EQ(render(*after), "a9 OK code=[] text=[after]");
  }
}

TEST(ImapReader, WaitsForTheRestOfAResponse) {
  Reader reader;
  for (std::string piece : {"* 1 FETCH (UID 1 BODY[] {10}\r\n", "12345", "67890", ")", "\r"}) {
    reader.feed(piece);
    EXPECT_FALSE(reader.next()) << escaped(piece);
  }
  reader.feed("\n");
  auto r = reader.next();
  ASSERT_TRUE(r);
  EXPECT_EQ(render(*r), "FETCH 1 uid=1 []=10:1234567890");
}

TEST(ImapReader, RefusesResponsesAboveItsCap) {
  {
    Reader reader(100);
    reader.feed("* OK " + std::string(200, 'x'));
    EXPECT_THROW(reader.next(), Error);
  }
  {
    Reader reader(100);
    reader.feed("* 1 FETCH (BODY[] {101}\r\n");  // refused before any of it arrives
    try {
      reader.next();
      ADD_FAILURE();
    } catch (const Error& e) {
      EXPECT_EQ(err(e), "parse: a response larger than 100 bytes");
    }
  }
  {
    Reader reader(100);
    reader.feed("* 1 FETCH (BODY[] {99999999999999999999}\r\n");
    EXPECT_THROW(reader.next(), Error);  // too many digits for a size
  }
  {
    Reader reader(40);
    reader.feed("* 1 FETCH (BODY[] {10}\r\n0123456789)\r\n");
    EXPECT_TRUE(reader.next());
  }
}

TEST(ImapReader, FlagsAndAttributesMatchInAnyCase) {
  auto responses = all("* LIST (\\NOSELECT \\HasChildren) \"/\" x\r\n");
  const auto& list = std::get<List>(responses.at(0));
  EXPECT_TRUE(has(list.attributes, "\\Noselect"));
  EXPECT_TRUE(has(list.attributes, "\\haschildren"));
  EXPECT_FALSE(has(list.attributes, "\\Noinferiors"));
  EXPECT_FALSE(has(list.attributes, "Noselect"));
}

TEST(ImapReader, ClearDropsWhatWasNotHandedOut) {
  Reader reader;
  reader.feed("a1 OK Begin TLS\r\n\x16\x03\x01 stray bytes");
  ASSERT_TRUE(reader.next());
  EXPECT_GT(reader.pending(), 0u);
  reader.clear();
  EXPECT_EQ(reader.pending(), 0u);
  reader.feed("* 2 EXISTS\r\n");
  auto r = reader.next();
  ASSERT_TRUE(r);
  EXPECT_EQ(render(*r), "EXISTS 2");
}

}  // namespace
}  // namespace corvelline::imap
