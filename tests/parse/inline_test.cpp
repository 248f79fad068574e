#include "parse/inline.hpp"

#include <gtest/gtest.h>

namespace corvelline::parse {
namespace {

// `html` with one part of Content-ID `id` (none when empty is not meant:
// an empty id is given as such) and content `content` folded in; whether it
// was named.
bool fold_one(std::string& html, const std::string& id, const std::string& mime, const std::string& content) {
  return fold_cids(html, {id}, [&](size_t) { return picture_of(mime, content); }).at(0);
}

TEST(FoldCid, ReplacesWholeReferencesOnly) {
  struct Case {
    std::string html, id, want;
  } cases[] = {
      {"<img src=\"cid:part1\">", "part1", "<img src=\"data:image/png;base64,aGk=\">"},
      {"<img src=\"cid:part1\"><img src=\"cid:part1\">", "part1",
       "<img src=\"data:image/png;base64,aGk=\"><img src=\"data:image/png;base64,aGk=\">"},
      {"<img src=\"cid:part10\">", "part1", "<img src=\"cid:part10\">"},
      {"<img src=\"cid:part1@x.example\">", "part1", "<img src=\"cid:part1@x.example\">"},
      {"<img src=\"cid:part10\"><img src=\"cid:part1\">", "part1",
       "<img src=\"cid:part10\"><img src=\"data:image/png;base64,aGk=\">"},
      {"<img src='cid:part1'>", "part1", "<img src='data:image/png;base64,aGk='>"},
      {"url(cid:part1)", "part1", "url(data:image/png;base64,aGk=)"},
      {"cid:part1", "part1", "data:image/png;base64,aGk="},
      {"CID:part1", "part1", "CID:part1"},
      {"<img src=\"cid:x\">", "", "<img src=\"cid:x\">"},
      {"cid:", "", "cid:"},
  };
  for (auto& c : cases) {
    std::string html = c.html;
    bool changed = fold_one(html, c.id, "image/png", "hi");
    EXPECT_EQ(html, c.want) << c.html << " / " << c.id;
    EXPECT_EQ(changed, c.html != c.want) << c.html << " / " << c.id;
  }
}

TEST(FoldCid, Base64IsStandardPaddedAndUnbroken) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xfb\xff\xbf", "+/+/"},
      {std::string(60, 'M'), ""},
  };
  for (const auto& [content, want] : cases) {
    std::string html = "cid:i";
    fold_one(html, "i", "a/b", content);
    std::string b64 = want;
    if (content.size() == 60)
      for (int i = 0; i < 20; ++i) b64 += "TU1N";
    EXPECT_EQ(html, "data:a/b;base64," + b64);
  }
}

// Which part a reference names among several: part i comes in as
// "data:t/i;base64," and its content (empty but for `content0` of part 0).
// Each part named is asked for once, in the order of the parts, and no other.
TEST(FoldCid, EachReferenceNamesTheFirstPartWithItsWholeId) {
  const std::optional<std::string> none;
  struct Case {
    std::vector<std::optional<std::string>> ids;
    std::string html, want;
    std::vector<bool> named;
    std::string content0 = "";
  } cases[] = {
      {{"part1", "part10"}, "cid:part10 cid:part1 cid:part100", "data:t/1;base64, data:t/0;base64, cid:part100",
       {true, true}},
      // The same id twice: the first part takes every reference, the other
      // stays an attachment.
      {{"logo", "logo"}, "cid:logo cid:logo", "data:t/0;base64, data:t/0;base64,", {true, false}},
      {{"a", "b"}, "cid:c cid:a", "cid:c data:t/0;base64,", {true, false}},
      {{none, "", "x"}, "cid: cid:x", "cid: data:t/2;base64,", {false, false, true}},
      // Ids with characters that cannot stand in an id of a reference's own.
      {{"urn:uuid:1", "urn:uuid:12"}, "\"cid:urn:uuid:12\" \"cid:urn:uuid:1\" cid:urn:uuid:1x",
       "\"data:t/1;base64,\" \"data:t/0;base64,\" cid:urn:uuid:1x", {true, true}},
      {{"a:b", "a"}, "cid:a:b cid:a:c cid:a", "data:t/0;base64, data:t/1;base64,:c data:t/1;base64,", {true, true}},
      {{"a", "a:b"}, "cid:a:b", "data:t/0;base64,:b", {true, false}},
      {{"a b"}, "cid:a b cid:a&#32;b", "data:t/0;base64, cid:a&#32;b", {true}},
      // The HTML is read once from its start: references that overlap go to
      // the first, and a data URL put in is not read again ("acid" before
      // ":b" names nothing).
      {{"x", "cid:x"}, "cid:cid:x", "data:t/1;base64,", {false, true}},
      {{"a", "b"}, "cid:a:b", "data:t/0;base64,acid:b", {true, false}, "\x69\xc8\x9d"},
  };
  for (const auto& c : cases) {
    std::string html = c.html;
    std::vector<size_t> asked;
    const std::vector<bool> named = fold_cids(html, c.ids, [&](size_t i) {
      asked.push_back(i);
      return picture_of("t/" + std::to_string(i), i == 0 ? c.content0 : "");
    });
    EXPECT_EQ(html, c.want) << c.html;
    EXPECT_EQ(named, c.named) << c.html;
    std::vector<size_t> want_asked;
    for (size_t i = 0; i < c.named.size(); ++i)
      if (c.named[i]) want_asked.push_back(i);
    EXPECT_EQ(asked, want_asked) << c.html;
  }
}

TEST(RemoteImages, SrcAndCssUrls) {
  const std::pair<std::string, bool> cases[] = {
      {"<img src=\"http://x.example/a.png\">", true},
      {"<img src=\"https://x.example/a.png\">", true},
      {"<div style=\"background:url(http://x.example/a.png)\">", true},
      {"<style>p{background:url(https://x.example/a.png)}</style>", true},
      // quoted CSS values, as written and as an attribute value holds them
      {"<style>p{background:url('https://x.example/a.png')}</style>", true},
      {"<style>p{background:url(\"https://x.example/a.png\")}</style>", true},
      {"<div style=\"background:url(&quot;https://x.example/a.png&quot;)\">", true},
      {"<div style=\"background:url(&#39;https://x.example/a.png&#39;)\">", true},
      {"<div style=\"background:url( 'https://x.example/a.png' )\">", true},
      {"<img src=\"data:image/png;base64,aGk=\">", false},
      {"<img src=\"cid:x\">", false},
      {"<a href=\"https://x.example\">link</a>", false},
      {"<style>p{background:url(data:image/png;base64,aGk=)}</style>", false},
      {"<p>http://x.example/a.png</p>", false},
      {"<div style=\"background:url('data:x')\">", false},
  };
  for (const auto& [html, want] : cases) EXPECT_EQ(remote_images(html), want) << html;
}

}  // namespace
}  // namespace corvelline::parse
