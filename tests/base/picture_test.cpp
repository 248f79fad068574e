#include "base/picture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "base/error.hpp"
#include "pictures.hpp"

namespace corvelline::picture {
namespace {

using testpictures::bmp_header;
using testpictures::encoded;

// A 1 x 1 GIF: its header and colours (19 bytes), one frame (23 bytes),
// the trailer.
const std::string kGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00"
                       ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                       43);
const std::string kGifFrame = kGif.substr(19, 23);

// CRC-32 as PNG chunks carry it.
uint32_t crc32(std::string_view bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

std::string be(uint32_t v) {
  std::string s;
  for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

std::string refusal(const std::string& bytes) {
  try {
    check(bytes);
  } catch (const Error& e) {
    return e.what();
  }
  return "taken";
}

// PNG, JPEG and GIF go on as they came; BMP and TIFF are made PNG.
TEST(Picture, TakesWholePicturesOfTheCommonFormats) {
  struct Case {
    const char* format;
    const char* mime;
    bool same;
  };
  for (const Case& c : {Case{"png", "image/png", true}, Case{"jpeg", "image/jpeg", true},
                        Case{"bmp", "image/png", false}, Case{"tiff", "image/png", false}}) {
    SCOPED_TRACE(c.format);
    const std::string bytes = encoded(c.format, 120, 80);
    Picture p = check(bytes);
    EXPECT_EQ(p.mime, c.mime);
    EXPECT_EQ(p.width, 120);
    EXPECT_EQ(p.height, 80);
    if (c.same) EXPECT_EQ(p.bytes, bytes);
    else EXPECT_EQ(p.bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
  }
  Picture gif = check(kGif);
  EXPECT_EQ(gif.mime, "image/gif");
  EXPECT_EQ(gif.bytes, kGif);
}

// A picture whose data ends early is refused, where its decoder would fill
// the rest with grey; data that is no picture, or of a format no mail
// program shows, is refused too.
TEST(Picture, RefusesIncompleteDataAndOtherFormats) {
  const std::string incomplete = "incomplete: the data ends before the picture does";
  for (const char* format : {"png", "jpeg", "bmp"}) {
    SCOPED_TRACE(format);
    const std::string bytes = encoded(format, 300, 200);
    EXPECT_EQ(refusal(bytes.substr(0, bytes.size() * 2 / 3)), incomplete);
  }
  // An animation whose second frame is cut short.
  EXPECT_EQ(refusal(kGif.substr(0, 42) + kGifFrame.substr(0, 20)), incomplete);
  EXPECT_EQ(check(kGif.substr(0, 42) + kGifFrame + ";").width, 1);
  EXPECT_EQ(refusal(encoded("png", 300, 200).substr(0, 40)), "not a picture");
  EXPECT_EQ(refusal(""), "not a picture");
  EXPECT_EQ(refusal("\x89PNG\r\n\x1a\n but no picture follows"), "not a picture");
  EXPECT_EQ(refusal(encoded("ico", 32, 32)), "not a picture");
  EXPECT_EQ(refusal("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>"), "not a picture");
}

// The size a picture declares is refused before its pixels are decoded: a
// header of a few bytes that declares 20,000 x 20,000 pixels is answered at
// once, and a picture just inside the limit is taken.
TEST(Picture, RefusesDeclaredSizesOverTheLimitBeforeDecoding) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(refusal(bmp_header(20000, 20000)), "too large: 20000 \u00D7 20000 pixels");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  // A PNG whose header chunk declares 65536 x 65536 pixels.
  std::string png = encoded("png", 8, 8);
  png.replace(16, 8, be(65536) + be(65536));
  png.replace(29, 4, be(crc32(png.substr(12, 17))));
  EXPECT_EQ(refusal(png), "too large: 65536 \u00D7 65536 pixels");
  EXPECT_EQ(check(encoded("png", 8192, 4)).width, 8192);
}

TEST(Picture, JpegRunsToItsEndMarker) {
  const std::string jpeg = encoded("jpeg", 64, 48);
  EXPECT_TRUE(detail::jpeg_whole(jpeg));
  // Bytes after the end marker change nothing; a file cut anywhere does.
  EXPECT_TRUE(detail::jpeg_whole(jpeg + std::string(100, '\0')));
  for (std::size_t cut : {std::size_t{2}, std::size_t{20}, jpeg.size() / 2, jpeg.size() - 2, jpeg.size() - 1})
    EXPECT_FALSE(detail::jpeg_whole(jpeg.substr(0, cut))) << cut;
  EXPECT_FALSE(detail::jpeg_whole(""));
  EXPECT_FALSE(detail::jpeg_whole(std::string("\xFF\xD8\xFF\xDA\x00\x02\xFF\x00\xFF\xD0", 10)));
  EXPECT_TRUE(detail::jpeg_whole(std::string("\xFF\xD8\xFF\xDA\x00\x02\x12\xFF\x00\xFF\xD3\x34\xFF\xFF\xD9", 15)));
}

}  // namespace
}  // namespace corvelline::picture
