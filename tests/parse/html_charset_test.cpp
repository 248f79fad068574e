// An HTML part whose Content-Type names no charset is read in the one its
// bytes name: a byte order mark, else a <meta> or an XML declaration within
// the first 1,024 bytes, else UTF-8 when valid, else windows-1252.
#include "parse/html_charset.hpp"

#include <gtest/gtest.h>

#include <string>

#include "parse/full.hpp"

namespace corvelline::parse {
namespace {

const std::string hello_1251 = "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0";  // "Привет, мир"
const std::string hello = "Привет, мир";
const std::string hello_1252 = "Ïðèâåò, ìèð";
const std::string test_sjis = "\x83\x65\x83\x58\x83\x67\x87\x40";  // "テスト①"

struct Case {
  const char* what;
  std::string type;  // the Content-Type
  std::string body;
  std::string text;  // what the reader shows of it
};

TEST(HtmlCharset, ByteOrderMarkThenMetaThenDefault) {
  const std::string html = "text/html";
  const Case cases[] = {
      {"meta charset", html, "<html><head><meta charset=\"windows-1251\"></head><body>" + hello_1251, hello},
      {"meta pragma", html,
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=shift_jis\"><p>" + test_sjis, "テスト①"},
      {"pragma in capitals, unquoted and single-quoted", html,
       "<META HTTP-EQUIV=content-type CONTENT='text/html;CHARSET=windows-1251'>" + hello_1251, hello},
      {"charset after the content", html,
       "<meta content=\"text/html; charset=koi8-r\" charset=\"windows-1251\" http-equiv=\"content-type\">" + hello_1251,
       hello},
      {"content without the pragma", html, "<meta content=\"text/html; charset=windows-1251\">" + hello_1251,
       hello_1252},
      {"a repeated attribute counts once", html,
       "<meta http-equiv=content-type content=\"charset=windows-1251\" content=\"charset=koi8-r\">" + hello_1251,
       hello},
      {"an unknown charset, then a known one", html,
       "<meta charset=\"x-bogus\"><meta charset=\"windows-1251\">" + hello_1251, hello},
      {"meta in a comment", html, "<!-- <meta charset=\"windows-1251\"> -->" + hello_1251, hello_1252},
      {"meta in another tag's attribute", html, "<div title=\"<meta charset=windows-1251>\">" + hello_1251,
       hello_1252},
      {"meta past the first 1,024 bytes", html,
       "<p>" + std::string(1024, 'a') + "</p><meta charset=\"windows-1251\">" + hello_1251, hello_1252},
      {"meta of UTF-16 means UTF-8", html, "<meta charset=\"utf-16\">" + hello, hello},
      {"XML declaration", html, "<?xml version=\"1.0\" encoding=\"windows-1251\"?><html><body>" + hello_1251, hello},
      {"byte order mark before a meta", html, "\xEF\xBB\xBF<meta charset=\"windows-1251\">" + hello, hello},
      {"UTF-16 byte order mark", html, std::string("\xFF\xFE<\0p\0>\0\x1F\x04", 10), "П"},
      {"no meta, valid UTF-8", html, "<p>" + hello, hello},
      {"a charset the header names wins", "text/html; charset=utf-8", "<meta charset=\"windows-1251\">" + hello,
       hello},
      {"a charset the header names that names no encoding", "text/html; charset=x-unknown",
       "<meta charset=\"windows-1251\">" + hello_1251, hello},
      {"plain text is not sniffed", "text/plain", "<meta charset=\"windows-1251\">" + hello_1251, hello_1252},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto f = full(1, "Content-Type: " + c.type + "\r\n\r\n" + c.body);
    ASSERT_TRUE(f.has_value());
    EXPECT_NE(f->html.find(c.text), std::string::npos) << f->html;
    EXPECT_NE(f->text.find(c.text), std::string::npos) << f->text;
    EXPECT_EQ(f->html.find("\xEF\xBB\xBF"), std::string::npos);
  }
}

// The prescan on its own: what ends it early, and what it passes over.
TEST(HtmlCharset, Prescan) {
  struct Shape {
    std::string bytes;
    const char* found;  // null for none
  } shapes[] = {
      {"<meta charset=koi8-r>", "KOI8-R"},
      {"<meta/charset=koi8-r>", "KOI8-R"},
      {"<metacharset=koi8-r>", nullptr},
      {"<meta charset=koi8-r", nullptr},                 // the bytes end inside the tag
      {"<!--> <meta charset=koi8-r>", "KOI8-R"},         // "<!-->" is a whole comment
      {"<!-- --!> <meta charset=koi8-r> -->", nullptr},  // still inside the comment
      {"<?php echo '>'; ?><meta charset=koi8-r>", "KOI8-R"},
      {"</p title='<meta charset=koi8-r>'>", nullptr},
      {"<meta http-equiv=content-type content='text/html;charset = \"koi8-r\"'>", "KOI8-R"},
      {"<meta http-equiv=content-type content='charset=;charset=koi8-r'>", nullptr},
      {"<meta charset=x-user-defined>", "windows-1252"},
      {std::string("<\0?\0x\0", 6), "UTF-16LE"},
      {"<?xml encoding='koi8-r'?>", "KOI8-R"},
      {"<?xml version='1.0'?> encoding='koi8-r'", nullptr},
      {" <?xml encoding='koi8-r'?>", nullptr},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.bytes);
    const Encoding* e = prescan(s.bytes);
    EXPECT_EQ(e ? e->name : "none", s.found ? s.found : "none");
  }
}

}  // namespace
}  // namespace corvelline::parse
