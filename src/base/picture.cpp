#include "base/picture.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "base/error.hpp"
#include "base/glib.hpp"

namespace corvelline::picture {

namespace {

struct Format {
  std::string_view loader;  // gdk-pixbuf's name of its module
  std::string_view mime;    // what the bytes go out as; empty: made PNG
};

// The format by its signature; only these decoders ever see the bytes.
std::optional<Format> sniff(std::string_view b) {
  if (b.starts_with("\x89PNG\r\n\x1a\n")) return Format{"png", "image/png"};
  if (b.starts_with("\xFF\xD8\xFF")) return Format{"jpeg", "image/jpeg"};
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return Format{"gif", "image/gif"};
  if (b.starts_with("BM")) return Format{"bmp", ""};
  if (b.starts_with(std::string_view("II*\0", 4)) || b.starts_with(std::string_view("MM\0*", 4)))
    return Format{"tiff", ""};
  return std::nullopt;
}

// What the decoder has said of the picture so far.
struct Progress {
  int width = 0;
  int height = 0;
  bool refused = false;
  std::vector<bool> rows;  // the rows it has decoded
};

// The decoder says the size it read from the header before it sets aside
// room for the pixels; a size of 0 makes it stop there.
void on_size(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto& p = *static_cast<Progress*>(data);
  p.width = width;
  p.height = height;
  const bool over = width <= 0 || height <= 0 ||
                    static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > max_pixels;
  if (over) {
    p.refused = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
    return;
  }
  p.rows.assign(static_cast<std::size_t>(height), false);
}

void on_area(GdkPixbufLoader*, int, int y, int, int height, gpointer data) {
  auto& p = *static_cast<Progress*>(data);
  for (int row = std::max(y, 0); row < y + height && row < static_cast<int>(p.rows.size()); ++row)
    p.rows[static_cast<std::size_t>(row)] = true;
}

Error too_large(const Progress& p) {
  if (p.width <= 0 || p.height <= 0) return Error("not a picture");
  return Error("too large: " + std::to_string(p.width) + " \u00D7 " + std::to_string(p.height) + " pixels");
}

Error incomplete() { return Error("incomplete: the data ends before the picture does"); }

}  // namespace

namespace detail {

bool jpeg_whole(std::string_view b) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  const std::size_t n = b.size();
  if (n < 2 || byte(0) != 0xFF || byte(1) != 0xD8) return false;
  std::size_t i = 2;
  for (;;) {
    // Bytes that are no marker are passed over, as decoders do; fill bytes
    // (more 0xFF) may stand before a marker's code.
    while (i < n && byte(i) != 0xFF) ++i;
    while (i < n && byte(i) == 0xFF) ++i;
    if (i >= n) return false;
    const unsigned code = byte(i++);
    if (code == 0xD9) return true;
    if (code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;
    if (n - i < 2) return false;
    const std::size_t length = (static_cast<std::size_t>(byte(i)) << 8) | byte(i + 1);
    if (length < 2 || n - i < length) return false;
    i += length;
    if (code != 0xDA) continue;
    // A scan's data runs up to the next marker: 0xFF followed by anything
    // but a stuffed zero or a restart marker.
    for (;;) {
      while (i < n && byte(i) != 0xFF) ++i;
      if (n - i < 2) return false;
      const unsigned next = byte(i + 1);
      if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
        i += 2;
        continue;
      }
      break;
    }
  }
}

}  // namespace detail

Picture check(std::string_view bytes) {
  const std::optional<Format> format = sniff(bytes);
  if (!format) throw Error("not a picture");
  glib::ErrorOut error;
  glib::Object<GdkPixbufLoader> loader =
      glib::adopt(gdk_pixbuf_loader_new_with_type(std::string(format->loader).c_str(), error.out()));
  if (!loader) throw Error("not a picture");
  Progress progress;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size), &progress);
  g_signal_connect(loader.get(), "area-updated", G_CALLBACK(on_area), &progress);
  bool written = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(),
                                         error.out());
  // Closing also ends a decoder that stopped early, and may report the end
  // it did not reach (a GIF's missing frames).
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? error.out() : nullptr);
  if (progress.refused) throw too_large(progress);
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pixbuf || !written) throw Error("not a picture");
  if (!closed) throw incomplete();
  // A decoder fills the rows the data did not reach; which it reached it
  // says as it goes. A GIF's first frame may cover a part of the picture
  // only: its decoder says at the close when frames are missing.
  if (format->loader != "gif") {
    for (bool row : progress.rows)
      if (!row) throw incomplete();
  }
  if (format->loader == "jpeg" && !detail::jpeg_whole(bytes)) throw incomplete();

  Picture out;
  out.width = gdk_pixbuf_get_width(pixbuf);
  out.height = gdk_pixbuf_get_height(pixbuf);
  if (!format->mime.empty()) {
    out.bytes = std::string(bytes);
    out.mime = std::string(format->mime);
    return out;
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", error.out(), nullptr))
    throw Error(std::string("could not be made PNG: ") + (error ? error->message : "unknown error"));
  glib::CharsPtr owned(buffer);
  out.bytes.assign(buffer, size);
  out.mime = "image/png";
  return out;
}

}  // namespace corvelline::picture
