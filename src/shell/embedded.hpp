// The page files and the window icon, compiled into the program when it is
// built (the generator lives beside cmake/assets.cmake).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace corvelline::shell::embedded {

// One page file: its key ("/" and the file name) and its bytes as one
// Brotli stream (RFC 7932, no custom dictionary).
struct File {
  std::string_view key;
  std::span<const unsigned char> brotli;
};

// "/index.html", "/app.js", "/style.css", "/logo.svg", in this order.
extern const std::span<const File> files;

// "'sha256-" + Base64 of the SHA-256 digest of app.js + "'", 53 characters.
extern const std::string_view script_hash;

// The logo at 32 x 32 pixels: 8-bit RGBA, rows top to bottom, no header.
inline constexpr int icon_size = 32;
extern const std::span<const unsigned char, icon_size * icon_size * 4> icon;

}  // namespace corvelline::shell::embedded
