// Pictures from outside (the clipboard, a file or a data address that pasted
// HTML names), read so that none can take the program's memory or time: the
// size a picture declares is looked at before any of it is decoded, and a
// picture is taken only when it decodes whole. Decoding takes time: callers
// run this off the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvelline::picture {

// The most pixels a picture may have, an 8192-pixel square: decoded, it
// takes 256 MB.
inline constexpr std::uint64_t max_pixels = 8192ull * 8192ull;

struct Picture {
  // The bytes as given for PNG, JPEG and GIF, which every mail program
  // shows; a BMP or TIFF picture made PNG.
  std::string bytes;
  std::string mime;  // "image/png", "image/jpeg" or "image/gif"
  int width = 0;
  int height = 0;
};

// `bytes` read as a PNG, JPEG, GIF, BMP or TIFF picture. Throws Error
// "not a picture" (another format, or data its decoder refuses), "too
// large: {width} × {height} pixels" (over `max_pixels`, refused before it is
// decoded) or "incomplete: the data ends before the picture does" (a
// decoder fills what is missing with grey; such a picture is refused).
Picture check(std::string_view bytes);

namespace detail {

// Whether JPEG data runs, segment by segment and through the data of each
// scan, to its end marker (EOI).
bool jpeg_whole(std::string_view bytes);

}  // namespace detail

}  // namespace corvelline::picture
