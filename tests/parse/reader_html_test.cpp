// The HTML body of an opened message as the reader gets it.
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

}  // namespace
}  // namespace corvelline::parse
