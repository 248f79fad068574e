#include "pictures.hpp"

#include <stdexcept>

namespace testpictures {

GdkPixbuf* two_coloured(int width, int height) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, 0x2a7ab0ff);
  if (width > 1 && height > 1) {
    GdkPixbuf* corner = gdk_pixbuf_new_subpixbuf(pixbuf, 0, 0, width / 2, height / 2);
    gdk_pixbuf_fill(corner, 0xf0c020ff);
    g_object_unref(corner);
  }
  return pixbuf;
}

std::string encoded(const char* format, int width, int height) {
  GdkPixbuf* pixbuf = two_coloured(width, height);
  gchar* buffer = nullptr;
  gsize size = 0;
  const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format, nullptr, nullptr);
  g_object_unref(pixbuf);
  if (!saved) throw std::runtime_error(std::string("cannot write a picture as ") + format);
  std::string out(buffer, size);
  g_free(buffer);
  return out;
}

namespace {

std::string le(uint32_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

}  // namespace

std::string bmp_header(uint32_t width, uint32_t height) {
  const uint32_t pixels = width * 3 * height;
  return "BM" + le(54 + pixels, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(width, 4) + le(height, 4) + le(1, 2) +
         le(24, 2) + le(0, 4) + le(pixels, 4) + le(2835, 4) + le(2835, 4) + le(0, 4) + le(0, 4) + std::string(16, '\0');
}

}  // namespace testpictures
