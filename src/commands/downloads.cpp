#include "commands/downloads.hpp"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

namespace corvelline {

namespace {

bool forbidden(gunichar c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  return c < 0x7F && std::string_view("/\\:*?\"<>|").find(char(c)) != std::string_view::npos;
}

[[noreturn]] void system_error(int code) {
  throw Error(std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
}

// Writes all of `bytes` to `fd`, then closes it.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      system_error(code);
    }
    bytes.remove_prefix(size_t(n));
  }
  if (::close(fd) != 0 && errno != EINTR) system_error(errno);
}

}  // namespace

std::string download_name(std::string_view name) {
  const std::string valid = valid_utf8(name);
  std::string out;
  out.reserve(valid.size());
  for (const char* p = valid.c_str(); p < valid.c_str() + valid.size(); p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (forbidden(c)) {
      out.push_back('_');
    } else {
      out.append(p, size_t(g_utf8_next_char(p) - p));
    }
  }
  if (text::trim(out).empty()) return "attachment";
  return out;
}

std::pair<std::string, std::string> split_extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), ""};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::filesystem::path downloads_folder() {
  if (const gchar* d = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); d && *d) return d;
  if (const gchar* h = g_get_home_dir(); h && *h) return h;
  throw Error("no Downloads folder");
}

std::filesystem::path save_new_file(const std::filesystem::path& folder, std::string_view name,
                                    std::string_view bytes) {
  const auto [stem, extension] = split_extension(name);
  std::filesystem::path candidate = folder / std::string(name);
  for (uint64_t n = 1;; ++n) {
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      write_all(fd, bytes);
      return candidate;
    }
    if (errno != EEXIST) system_error(errno);
    candidate = folder / (stem + " (" + std::to_string(n) + ")" + extension);
  }
}

}  // namespace corvelline
