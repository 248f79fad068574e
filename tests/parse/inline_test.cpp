#include "parse/inline.hpp"

#include <gtest/gtest.h>

namespace corvelline::parse {
namespace {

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
    bool changed = fold_cid(html, c.id, "image/png", "hi");
    EXPECT_EQ(html, c.want) << c.html << " / " << c.id;
    EXPECT_EQ(changed, c.html != c.want) << c.html << " / " << c.id;
    EXPECT_EQ(find_cid(c.html, c.id) != std::string::npos, changed) << c.html << " / " << c.id;
  }
}

TEST(FoldCid, Base64IsStandardPaddedAndUnbroken) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xfb\xff\xbf", "+/+/"},
      {std::string(60, 'M'), ""},
  };
  for (const auto& [content, want] : cases) {
    std::string html = "cid:i";
    fold_cid(html, "i", "a/b", content);
    std::string b64 = want;
    if (content.size() == 60)
      for (int i = 0; i < 20; ++i) b64 += "TU1N";
    EXPECT_EQ(html, "data:a/b;base64," + b64);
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
