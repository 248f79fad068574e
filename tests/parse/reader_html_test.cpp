// The HTML body of an opened message as the reader gets it: what the
// sanitised HTML keeps, and whether it would fetch pictures from the network.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "parse/full.hpp"

namespace corvelline::parse {
namespace {

using parse_test::data_dir;
using parse_test::read_file;

std::vector<std::filesystem::path> files(const std::string& folder) {
  std::vector<std::filesystem::path> found;
  for (const auto& e : std::filesystem::directory_iterator(data_dir() / folder)) found.push_back(e.path());
  std::sort(found.begin(), found.end());
  return found;
}

Full open(const std::string& raw) {
  auto f = full(1, raw);
  if (!f) throw std::runtime_error("no message");
  return *f;
}

Full open_html(const std::string& html) {
  return open("From: a@example.com\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + html);
}

// Each message has a document title and, after some markup that only looks
// like a title, the line "Body survives.".
TEST(ReaderHtml, TitleGoesAndTheBodyStays) {
  auto messages = files("title");
  ASSERT_FALSE(messages.empty());
  for (const auto& path : messages) {
    Full f = open(read_file(path));
    EXPECT_NE(f.html.find("Body survives."), std::string::npos) << path.filename() << "\n" << f.html;
    EXPECT_EQ(f.html.find("Doc name"), std::string::npos) << path.filename() << "\n" << f.html;
  }
}

// Every way the sanitised HTML can load a picture or style sheet from
// elsewhere; each file does it once.
TEST(ReaderHtml, RemotePicturesAreNoticed) {
  auto bodies = files("pictures/remote");
  ASSERT_FALSE(bodies.empty());
  for (const auto& path : bodies) {
    Full f = open_html(read_file(path));
    EXPECT_TRUE(f.has_remote_images) << path.filename() << "\n" << f.html;
  }
}

// Pictures held in the message or beside the page, and addresses that no
// browser fetches.
TEST(ReaderHtml, LocalPicturesAreNotRemote) {
  auto bodies = files("pictures/local");
  ASSERT_FALSE(bodies.empty());
  for (const auto& path : bodies) {
    Full f = open_html(read_file(path));
    EXPECT_FALSE(f.has_remote_images) << path.filename() << "\n" << f.html;
  }
}

// The direction and language the sender set on the html or body element
// hold for the body shown; the text taken from it is the body's text alone,
// and a picture the body names by cid: is still folded in.
TEST(ReaderHtml, TheDocumentsDirectionHoldsForTheBody) {
  Full f = open(
      "From: a@example.com\r\nMIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=b\r\n\r\n"
      "--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
      "<html dir=\"rtl\" lang=\"he\"><head><title>t</title></head><body><p>שלום, מה שלומך?</p>"
      "<img src=\"cid:p1\"></body></html>\r\n"
      "--b\r\nContent-Type: image/gif\r\nContent-ID: <p1>\r\n\r\nGIF\r\n--b--\r\n");
  EXPECT_EQ(f.html, "<div dir=\"rtl\" lang=\"he\"><p>שלום, מה שלומך?</p><img src=\"data:image/gif;base64,R0lG\"></div>");
  EXPECT_EQ(f.text, "שלום, מה שלומך?");
  EXPECT_TRUE(f.attachments.empty());
  // Without either, the body is as the sanitiser gives it.
  EXPECT_EQ(open_html("<html><body dir=\"up\"><p>x</p></body></html>").html, "<p>x</p>");
}

}  // namespace
}  // namespace corvelline::parse
