#include "shell/page.hpp"

#include <brotli/decode.h>
#include <glib.h>

#include <algorithm>
#include <memory>

#include "base/error.hpp"
#include "base/glib.hpp"
#include "base/text.hpp"

namespace corvelline::shell {

namespace {

struct DecoderFree {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

std::optional<std::string> decompress(std::span<const unsigned char> stored) {
  std::unique_ptr<BrotliDecoderState, DecoderFree> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  std::string out;
  out.reserve(stored.size());
  uint8_t in_buf[4096];
  uint8_t out_buf[4096];
  size_t offset = 0;
  size_t avail_in = 0;
  const uint8_t* next_in = in_buf;
  for (;;) {
    if (avail_in == 0 && offset < stored.size()) {
      avail_in = std::min(sizeof in_buf, stored.size() - offset);
      std::copy_n(stored.data() + offset, avail_in, in_buf);
      offset += avail_in;
      next_in = in_buf;
    }
    size_t avail_out = sizeof out_buf;
    uint8_t* next_out = out_buf;
    BrotliDecoderResult r =
        BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(out_buf), sizeof out_buf - avail_out);
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (avail_in != 0 || offset != stored.size()) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (offset == stored.size()) return std::nullopt;
        break;
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

std::string with_slash(std::string_view key) {
  if (!key.empty() && key.front() == '/') return std::string(key);
  return "/" + std::string(key);
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

std::optional<std::string> PageFiles::get(std::string_view key) const {
  std::string k = with_slash(key);
  for (const auto& f : files_)
    if (f.key == k) return decompress(f.brotli);
  return std::nullopt;
}

std::vector<std::string> PageFiles::hashes(std::string_view) const {
  // No page of the set has an inline script, so only the global hashes apply.
  return script_hashes_;
}

std::string percent_decode(std::string_view path) {
  std::string raw;
  raw.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    int hi, lo;
    if (path[i] == '%' && i + 2 < path.size() && (hi = hex(path[i + 1])) >= 0 && (lo = hex(path[i + 2])) >= 0) {
      raw.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      raw.push_back(path[i]);
    }
  }
  glib::CharsPtr valid(g_utf8_make_valid(raw.data(), static_cast<gssize>(raw.size())));
  return valid.get();
}

Served serve(const PageFiles& files, std::string_view raw_path) {
  std::string_view trimmed = raw_path;
  if (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  std::string path = percent_decode(trimmed);
  std::string rest = path.empty() ? "index.html" : (path.front() == '/' ? path.substr(1) : path);
  for (std::string key : {"/" + rest, "/" + rest + ".html", "/" + rest + "/index.html", std::string("/index.html")}) {
    if (auto bytes = files.get(key)) return {key, std::move(*bytes), content_type(key)};
  }
  throw Error("asset not found: " + text::excerpt(path));
}

std::string_view content_type(std::string_view key) {
  if (ends_with(key, ".html")) return "text/html";
  if (ends_with(key, ".js")) return "text/javascript";
  if (ends_with(key, ".css")) return "text/css";
  if (ends_with(key, ".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

std::string_view policy() {
  return "default-src 'self'; img-src 'self' data: https: http:; style-src 'self' 'unsafe-inline'; "
         "font-src 'self' data:; frame-src 'self' about:";
}

std::string policy_with_scripts(std::string_view csp, const std::vector<std::string>& hashes) {
  // Split into directives, keeping their order.
  std::vector<std::string> directives;
  size_t start = 0;
  while (start <= csp.size()) {
    size_t end = csp.find(';', start);
    if (end == std::string_view::npos) end = csp.size();
    std::string_view d = csp.substr(start, end - start);
    while (!d.empty() && d.front() == ' ') d.remove_prefix(1);
    while (!d.empty() && d.back() == ' ') d.remove_suffix(1);
    if (!d.empty()) directives.emplace_back(d);
    start = end + 1;
  }
  auto script = std::find_if(directives.begin(), directives.end(), [](const std::string& d) {
    return d == "script-src" || d.starts_with("script-src ");
  });
  if (script == directives.end()) script = directives.insert(directives.end(), "script-src");
  auto add = [&](const std::string& source) {
    std::string padded = *script + " ";
    if (padded.find(" " + source + " ") == std::string::npos) *script += " " + source;
  };
  add("'self'");
  for (const auto& h : hashes) add(h);
  std::string out;
  for (const auto& d : directives) out += (out.empty() ? "" : "; ") + d;
  return out;
}

bool stays_on_origin(std::string_view uri) {
  if (uri == "about:blank" || uri == "about:srcdoc") return true;
  if (uri == origin) return true;
  return uri.starts_with(origin) && (uri[origin.size()] == '/' || uri[origin.size()] == '?' || uri[origin.size()] == '#');
}

}  // namespace corvelline::shell
