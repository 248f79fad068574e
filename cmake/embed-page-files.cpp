// Build-time generator: writes the C++ source that holds the page files
// (each as one Brotli stream), the script hash of app.js and the window icon.
// The page's script is written in parts: app.js is those parts joined in the
// order given, and is written to APP_JS as well, as it is served.
//
//   embed-page-files OUTPUT.cpp UI_DIR ICON_32x32.png APP_JS PART.js...
#include <brotli/encode.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char* const kNames[] = {"index.html", "app.js", "style.css", "logo.svg"};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The parts one after the other, each ending in a line break, with an empty
// line between two.
std::string join(char** first, char** last) {
  std::string script;
  for (; first != last; ++first) {
    if (!script.empty()) script += '\n';
    script += slurp(*first);
    if (!script.empty() && script.back() != '\n') script += '\n';
  }
  return script;
}

// Rewrites only on change, so that an unchanged page rebuilds nothing.
void write_if_changed(const std::string& path, const std::string& text) {
  std::ifstream old(path, std::ios::binary);
  if (old && std::string(std::istreambuf_iterator<char>(old), std::istreambuf_iterator<char>()) == text) return;
  old.close();
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

std::string brotli(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

std::string script_hash(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, digest, sizeof digest);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

std::vector<unsigned char> icon_rgba(const std::string& path) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (!pixbuf) {
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error(path + ": " + message);
  }
  int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  bool ok = w == 32 && h == 32 && gdk_pixbuf_get_has_alpha(pixbuf) && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 &&
            gdk_pixbuf_get_n_channels(pixbuf) == 4;
  std::vector<unsigned char> rgba;
  if (ok) {
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < h; ++y) rgba.insert(rgba.end(), pixels + y * stride, pixels + y * stride + w * 4);
  }
  g_object_unref(pixbuf);
  if (!ok) throw std::runtime_error(path + ": expected a 32x32 RGBA image");
  return rgba;
}

void bytes(std::ostream& out, const std::string& name, const unsigned char* data, size_t size) {
  out << "alignas(16) const unsigned char " << name << "[" << size << "] = {";
  for (size_t i = 0; i < size; ++i) out << (i % 20 ? "" : "\n ") << ' ' << unsigned(data[i]) << ',';
  out << "\n};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s OUTPUT.cpp UI_DIR ICON.png APP_JS PART.js...\n", argv[0]);
    return 2;
  }
  try {
    std::string script = join(argv + 5, argv + argc);
    write_if_changed(argv[4], script);
    std::ostringstream out;
    out << "// Generated from the page folder when the program is built. Do not edit.\n"
           "#include \"shell/embedded.hpp\"\n\n"
           "namespace corvelline::shell::embedded {\n\nnamespace {\n\n";
    std::string hash;
    for (size_t i = 0; i < std::size(kNames); ++i) {
      bool is_script = std::string(kNames[i]) == "app.js";
      std::string text = is_script ? script : slurp(std::string(argv[2]) + "/" + kNames[i]);
      if (is_script) hash = script_hash(text);
      std::string packed = brotli(text);
      bytes(out, "file" + std::to_string(i), reinterpret_cast<const unsigned char*>(packed.data()), packed.size());
    }
    std::vector<unsigned char> rgba = icon_rgba(argv[3]);
    bytes(out, "icon_rgba", rgba.data(), rgba.size());
    out << "\nconst File table[] = {\n";
    for (size_t i = 0; i < std::size(kNames); ++i)
      out << "    {\"/" << kNames[i] << "\", file" << i << "},\n";
    out << "};\n\n}  // namespace\n\n"
           "const std::span<const File> files = table;\n"
           "const std::string_view script_hash = \""
        << hash
        << "\";\n"
           "const std::span<const unsigned char, icon_size * icon_size * 4> icon = icon_rgba;\n\n"
           "}  // namespace corvelline::shell::embedded\n";

    write_if_changed(argv[1], out.str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "embed-page-files: %s\n", e.what());
    return 1;
  }
  return 0;
}
