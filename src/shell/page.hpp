// The page files and how the window shell serves them.
//
// The page lives at one fixed origin, `origin`, on the program's own URI
// scheme. Local storage is keyed by that origin, so it never changes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/embedded.hpp"

namespace corvelline::shell {

inline constexpr std::string_view scheme = "corvelline";
inline constexpr std::string_view host = "app";
inline constexpr std::string_view origin = "corvelline://app";
inline constexpr std::string_view start_url = "corvelline://app/index.html";

// The compiled-in page-file set: read-only and safe to use from any thread.
class PageFiles {
 public:
  // The set compiled into the program.
  PageFiles() : files_(embedded::files), script_hashes_{std::string(embedded::script_hash)} {}
  // A set over another table, which must outlive it.
  PageFiles(std::span<const embedded::File> files, std::vector<std::string> script_hashes)
      : files_(files), script_hashes_(std::move(script_hashes)) {}

  // The decompressed bytes of the file `key` ("/app.js"; a missing leading
  // "/" is added), or none when the key is unknown or its stream does not
  // decompress. Every call decompresses afresh.
  std::optional<std::string> get(std::string_view key) const;

  // The inline-script hashes of page `key` (the page has none), followed by
  // the global script hashes.
  std::vector<std::string> hashes(std::string_view key) const;

  // Every key with its stored bytes, in table order.
  std::span<const embedded::File> list() const { return files_; }

 private:
  std::span<const embedded::File> files_;
  std::vector<std::string> script_hashes_;
};

// A file as it goes out to the webview.
struct Served {
  std::string key;
  std::string bytes;
  std::string_view content_type;
};

// Answers a request for `path` as the webview hands it over (still
// percent-encoded): drops one trailing "/", decodes percent escapes (invalid
// UTF-8 becomes U+FFFD), then tries the path, the path + ".html", the path +
// "/index.html" and finally "/index.html". Throws Error "asset not found: {}"
// with the decoded path (cut short when long) when none of them yields a
// file.
Served serve(const PageFiles& files, std::string_view path);

// The path with its percent escapes decoded; invalid UTF-8 in the result
// becomes U+FFFD.
std::string percent_decode(std::string_view path);

// "text/html", "text/javascript", "text/css" or "image/svg+xml" by the key's
// extension; "application/octet-stream" for anything else.
std::string_view content_type(std::string_view key);

// The content security policy the window is configured with.
std::string_view policy();

// `csp` with the script-src directive (appended when missing) holding
// "'self'" and then each of `hashes`, each once.
std::string policy_with_scripts(std::string_view csp, const std::vector<std::string>& hashes);

// Whether a frame may be navigated to `uri`: the page's own origin, or the
// empty documents about:blank and about:srcdoc.
bool stays_on_origin(std::string_view uri);

}  // namespace corvelline::shell
