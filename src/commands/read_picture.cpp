#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/base64.hpp"
#include "base/glib.hpp"
#include "base/picture.hpp"
#include "base/text.hpp"
#include "commands/commands.hpp"

namespace corvelline::commands {

namespace {

// The most a pasted picture may hold, as much as one attachment.
constexpr std::size_t kMaxBytes = 25u * 1048576u;

Error over_limit() { return Error("over 25 MB"); }

// The bytes of a data address ("data:[type][;base64],data"), read as
// browsers read it: the data percent-decoded, then, for Base64, with white
// space passed over and the padding optional.
std::string data_bytes(std::string_view url) {
  const std::size_t comma = url.find(',');
  if (comma == std::string_view::npos) throw Error("not a picture");
  std::string_view head = url.substr(5, comma - 5);
  std::string_view body = url.substr(comma + 1);
  const bool b64 = head.size() >= 7 && text::iequals_ascii(head.substr(head.size() - 7), ";base64");
  // Base64 takes 4 characters for 3 bytes, and a percent escape 3 for 1.
  if (body.size() > 4 * kMaxBytes) throw over_limit();
  const std::string raw = text::percent_decoded(body);
  if (!b64) {
    if (raw.size() > kMaxBytes) throw over_limit();
    return raw;
  }
  std::string out;
  out.reserve(raw.size() / 4 * 3 + 3);
  unsigned bits = 0;
  int count = 0;
  std::size_t padding = 0;
  for (char c : raw) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int v = base64_value(c);
    if (v < 0 || padding) throw Error("not a picture");
    bits = (bits << 6) | static_cast<unsigned>(v);
    if (++count == 4) {
      out += static_cast<char>((bits >> 16) & 0xFF);
      out += static_cast<char>((bits >> 8) & 0xFF);
      out += static_cast<char>(bits & 0xFF);
      bits = 0;
      count = 0;
    }
  }
  if (count == 1 || padding > 2) throw Error("not a picture");
  if (count == 2) out += static_cast<char>((bits >> 4) & 0xFF);
  if (count == 3) {
    out += static_cast<char>((bits >> 10) & 0xFF);
    out += static_cast<char>((bits >> 2) & 0xFF);
  }
  if (out.size() > kMaxBytes) throw over_limit();
  return out;
}

Error unreadable(int e) { return Error(std::string("could not be read: ") + std::strerror(e)); }

// The bytes of a file address of this computer: a regular file only, opened
// so that nothing else (a named pipe, a device) can keep the call waiting.
std::string file_bytes(const std::string& url) {
  gchar* host = nullptr;
  glib::CharsPtr path(g_filename_from_uri(url.c_str(), &host, nullptr));
  glib::CharsPtr owned_host(host);
  if (!path) throw Error("not a picture");
  if (host && *host && std::strcmp(host, "localhost") != 0) throw Error("not on this computer");
  const int fd = open(path.get(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw unreadable(errno);
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st {};
  if (fstat(fd, &st) != 0) throw unreadable(errno);
  if (!S_ISREG(st.st_mode)) throw Error("not a file");
  if (static_cast<std::uint64_t>(st.st_size) > kMaxBytes) throw over_limit();
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw unreadable(errno);
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (bytes.size() > kMaxBytes) throw over_limit();
  }
  return bytes;
}

}  // namespace

// A picture that the user pastes, by the address that pasted HTML gives it
// or that the page makes of the clipboard's picture: a data address, or a
// file of this computer (a word processor puts its pictures there). Checked
// (picture::check) and answered as {mime, data (Base64), width, height}; a
// picture that is not taken fails with the reason.
Json read_picture(const Args& args, imap::Pool&) {
  const std::string url = args.take<std::string>("url");
  std::string bytes;
  if (url.size() >= 5 && text::iequals_ascii(std::string_view(url).substr(0, 5), "data:"))
    bytes = data_bytes(url);
  else if (url.size() >= 5 && text::iequals_ascii(std::string_view(url).substr(0, 5), "file:"))
    bytes = file_bytes(url);
  else
    throw Error("not on this computer");
  picture::Picture p = picture::check(bytes);
  Json out = Json::object();
  out["mime"] = p.mime;
  out["data"] = base64(p.bytes);
  out["width"] = p.width;
  out["height"] = p.height;
  return out;
}

}  // namespace corvelline::commands
