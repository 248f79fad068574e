// Pictures for the tests, made as other programs write them.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <string>

namespace testpictures {

// A picture of the size in two colours (a quarter of it in the second), as
// a screenshot tool makes one; the caller owns the reference.
GdkPixbuf* two_coloured(int width, int height);

// A picture of the size in two colours, in the gdk-pixbuf format `format`
// ("png", "jpeg", "bmp", "tiff", "ico").
std::string encoded(const char* format, int width, int height);

// A BMP file's header that declares a 24-bit picture of the size, without
// its pixels: some 70 bytes.
std::string bmp_header(uint32_t width, uint32_t height);

}  // namespace testpictures
