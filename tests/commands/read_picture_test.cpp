// read_picture: the pictures that pasted HTML names by a data or file
// address, and the clipboard's picture, checked before they go into a draft.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "base/base64.hpp"
#include "fixture.hpp"
#include "pictures.hpp"

namespace corvelline::testing {
namespace {

using testpictures::encoded;

class ReadPicture : public CommandTest {
 protected:
  std::string write(const std::string& name, const std::string& bytes) {
    const std::filesystem::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  static std::string file_url(const std::string& path) { return "file://" + path; }
};

// A data address as pasted HTML writes it: Base64 in any wrapping, padded or
// not, or percent-encoded bytes; a BMP picture comes back as PNG.
TEST_F(ReadPicture, DataAddresses) {
  const std::string png = encoded("png", 30, 20);
  std::string wrapped = base64(png);
  wrapped.insert(20, "\n  ");
  while (wrapped.back() == '=') wrapped.pop_back();
  for (const std::string& url : {"data:image/png;base64," + base64(png), "DATA:image/png;BASE64," + wrapped}) {
    Json got = ok("read_picture", {{"url", url}});
    EXPECT_EQ(got["mime"], "image/png");
    EXPECT_EQ(got["data"], base64(png));
    EXPECT_EQ(got["width"], 30);
    EXPECT_EQ(got["height"], 20);
  }
  std::string escaped = "data:image/bmp,";
  const std::string bmp = encoded("bmp", 4, 4);
  for (unsigned char c : bmp) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    escaped += hex;
  }
  Json got = ok("read_picture", {{"url", escaped}});
  EXPECT_EQ(got["mime"], "image/png");
  EXPECT_EQ(got["width"], 4);
  EXPECT_EQ(fails("read_picture", {{"url", "data:image/png;base64,iVBORw0K*GgoAAAANSUhEUg"}}), "not a picture");
  EXPECT_EQ(fails("read_picture", {{"url", "data:text/plain,hello"}}), "not a picture");
}

// A file of this computer is read only when it is a regular file: a named
// pipe (which would keep a reader waiting for a writer), a folder and a
// device are refused at once, and so is a file over the attachment limit.
TEST_F(ReadPicture, OnlyRegularFilesAreRead) {
  const std::string png = encoded("png", 12, 10);
  EXPECT_EQ(ok("read_picture", {{"url", file_url(write("image1.png", png))}})["data"], base64(png));
  const std::string fifo = (dir_ / "pipe.png").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directories(dir_ / "folder.png");
  const std::string big = write("big.png", "");
  std::filesystem::resize_file(big, 26214401);
  struct Case {
    std::string url;
    std::string error;
  };
  const Case cases[] = {
      {file_url(fifo), "not a file"},
      {file_url((dir_ / "folder.png").string()), "not a file"},
      {"file:///dev/zero", "not a file"},
      {file_url(big), "over 25 MB"},
      {file_url((dir_ / "gone.png").string()), "could not be read: No such file or directory"},
      {"file://otherhost/tmp/image1.png", "not on this computer"},
      {"https://example.com/image1.png", "not on this computer"},
      {"cid:image001.png@01D9", "not on this computer"},
      {file_url(write("notes.txt", "some notes")), "not a picture"},
  };
  const auto start = std::chrono::steady_clock::now();
  for (const Case& c : cases) EXPECT_EQ(fails("read_picture", {{"url", c.url}}), c.error) << c.url;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace corvelline::testing
