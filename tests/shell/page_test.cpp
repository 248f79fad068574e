// The page-file set, the serving rules and the content security policy.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "base/error.hpp"
#include "shell/page.hpp"

namespace {

using namespace corvelline::shell;

// A page file as the build takes it: app.js is the script joined from its parts.
std::string ui_file(const std::string& name) {
  std::string path = name == "app.js" ? CORVELLINE_PAGE_SCRIPT : std::string(CORVELLINE_SOURCE_DIR) + "/ui/" + name;
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ShellPageFiles, HoldTheFourFilesExactly) {
  PageFiles files;
  ASSERT_EQ(files.list().size(), 4u);
  const char* names[] = {"index.html", "app.js", "style.css", "logo.svg"};
  for (size_t i = 0; i < 4; ++i) {
    std::string key = std::string("/") + names[i];
    EXPECT_EQ(files.list()[i].key, key);
    auto bytes = files.get(key);
    ASSERT_TRUE(bytes) << key;
    EXPECT_EQ(*bytes, ui_file(names[i])) << key;
    EXPECT_EQ(files.get(names[i]), bytes) << "a key without its leading slash names the same file";
  }
  EXPECT_FALSE(files.get("/App.js"));
  EXPECT_FALSE(files.get("/nothing"));
}

TEST(ShellPageFiles, ScriptHashIsTheSha256OfAppJs) {
  std::string js = ui_file("app.js");
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(js.data()), js.size(), digest);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, digest, sizeof digest);
  std::string expected = "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
  ASSERT_EQ(expected.size(), 53u);
  PageFiles files;
  EXPECT_EQ(files.hashes("/index.html"), std::vector<std::string>{expected});
  EXPECT_EQ(files.hashes("/app.js"), std::vector<std::string>{expected});
}

// The script is written in parts (ui/app) and served as one: each part is in
// it whole, nothing but comments comes before 'use strict' (so that it holds
// for every part), and the start-up comes last, after all it wires.
TEST(ShellPageFiles, ScriptIsEveryPartJoined) {
  std::string js = ui_file("app.js");
  size_t parts = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(CORVELLINE_SOURCE_DIR) + "/ui/app")) {
    if (entry.path().extension() != ".js") continue;
    std::string name = "app/" + entry.path().filename().string();
    std::string part = ui_file(name);
    ASSERT_FALSE(part.empty()) << name;
    EXPECT_NE(js.find(part), std::string::npos) << name << " is not in the script";
    ++parts;
  }
  EXPECT_GT(parts, 1u);
  std::istringstream lines(js);
  std::string line;
  while (std::getline(lines, line) && (line.empty() || line.starts_with("//"))) {
  }
  EXPECT_EQ(line, "'use strict';");
  EXPECT_TRUE(js.ends_with(ui_file("app/start.js")));
}

TEST(ShellPageFiles, PathsAndFallbacks) {
  PageFiles files;
  struct Case {
    const char* path;
    const char* key;
  } cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/index", "/index.html"},  // through ".html"
      {"/app.js", "/app.js"},
      {"app.js", "/app.js"},
      {"/app.js/", "/app.js"},  // one trailing slash is dropped
      {"/%61pp.js", "/app.js"},  // percent-decoded first
      {"/%73tyle%2Ecss", "/style.css"},
      {"/logo.svg", "/logo.svg"},
      {"/App.js", "/index.html"},  // keys are case-sensitive
      {"/no/such/file", "/index.html"},
      {"/%2Fapp.js", "/index.html"},
      {"/app.js%00", "/index.html"},
      {"/%FF", "/index.html"},
      {"/../app.js", "/index.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Served s = serve(files, c.path);
    EXPECT_EQ(s.key, c.key);
    EXPECT_EQ(s.bytes, *files.get(c.key));
  }
}

TEST(ShellPageFiles, ContentTypes) {
  PageFiles files;
  EXPECT_EQ(serve(files, "/index.html").content_type, "text/html");
  EXPECT_EQ(serve(files, "/app.js").content_type, "text/javascript");
  EXPECT_EQ(serve(files, "/style.css").content_type, "text/css");
  EXPECT_EQ(serve(files, "/logo.svg").content_type, "image/svg+xml");
  EXPECT_EQ(serve(files, "/nowhere").content_type, "text/html");
}

TEST(ShellPageFiles, BrokenStreamsAndMissingPage) {
  static const unsigned char broken[] = {0x1b, 0xff, 0x00};
  PageFiles real;
  const embedded::File* index = nullptr;
  for (const auto& f : real.list())
    if (f.key == "/index.html") index = &f;
  ASSERT_TRUE(index);

  // A stream that does not decompress counts as an unknown key.
  embedded::File with_broken[] = {{"/index.html", index->brotli}, {"/app.js", broken}};
  PageFiles some(with_broken, {});
  EXPECT_FALSE(some.get("/app.js"));
  EXPECT_EQ(serve(some, "/app.js").key, "/index.html");
  // A stream cut short does not either.
  embedded::File cut[] = {{"/index.html", index->brotli.first(index->brotli.size() - 1)}};
  EXPECT_FALSE(PageFiles(cut, {}).get("/index.html"));

  // Only when the page itself cannot be produced does a request fail.
  embedded::File no_page[] = {{"/app.js", broken}};
  PageFiles none(no_page, {});
  try {
    serve(none, "/some%20where/");
    FAIL() << "served without a page";
  } catch (const corvelline::Error& e) {
    EXPECT_EQ(corvelline::err(e), "asset not found: /some where");
  }
  try {
    serve(none, "/" + std::string(1u << 20, 'x'));
    FAIL() << "served without a page";
  } catch (const corvelline::Error& e) {
    EXPECT_EQ(corvelline::err(e), "asset not found: /" + std::string(39, 'x') + "\u2026");
  }
}

TEST(ShellPageFiles, PercentDecoding) {
  EXPECT_EQ(percent_decode("/%61pp.js"), "/app.js");
  EXPECT_EQ(percent_decode("/caf%C3%A9"), "/café");
  EXPECT_EQ(percent_decode("/%ff"), "/\xEF\xBF\xBD");  // invalid UTF-8 becomes U+FFFD
  EXPECT_EQ(percent_decode("/%zz%4"), "/%zz%4");       // not an escape: kept
  EXPECT_EQ(percent_decode("/a%2"), "/a%2");
}

TEST(ShellPolicy, TextSentWithThePage) {
  PageFiles files;
  std::string hash = files.hashes("/index.html").at(0);
  EXPECT_EQ(policy(),
            "default-src 'self'; img-src 'self' data: https: http:; style-src 'self' 'unsafe-inline'; "
            "font-src 'self' data:; frame-src 'self' about:");
  EXPECT_EQ(policy_with_scripts(policy(), files.hashes("/index.html")),
            "default-src 'self'; img-src 'self' data: https: http:; style-src 'self' 'unsafe-inline'; "
            "font-src 'self' data:; frame-src 'self' about:; script-src 'self' " + hash);
  // An existing script-src keeps its place and gains each source once.
  EXPECT_EQ(policy_with_scripts("default-src 'none'; script-src 'self' 'x'; img-src data:", {"'x'", "'y'"}),
            "default-src 'none'; script-src 'self' 'x' 'y'; img-src data:");
  EXPECT_EQ(policy_with_scripts("script-src", {}), "script-src 'self'");
}

TEST(ShellNavigation, OnlyTheOriginAndEmptyDocuments) {
  struct Case {
    const char* uri;
    bool stays;
  } cases[] = {
      {"corvelline://app/index.html", true},
      {"corvelline://app/", true},
      {"corvelline://app", true},
      {"corvelline://app/index.html#top", true},
      {"about:blank", true},
      {"about:srcdoc", true},
      {"corvelline://apple/index.html", false},
      {"corvelline://app.example/", false},
      {"corvelline://other/index.html", false},
      {"https://example.com/", false},
      {"http://127.0.0.1/", false},
      {"file:///etc/passwd", false},
      {"data:text/html,hi", false},
      {"about:config", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(stays_on_origin(c.uri), c.stays) << c.uri;
}

}  // namespace
