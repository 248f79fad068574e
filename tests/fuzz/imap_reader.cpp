// The IMAP response reader on arbitrary server bytes. The first byte picks
// the size of the pieces the rest is fed in; the cap is small so that the
// size checks are reached.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "base/error.hpp"
#include "imap/reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvelline;
  if (size == 0) return 0;
  const size_t piece = static_cast<size_t>(data[0] % 64) + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  imap::Reader reader(64 * 1024);
  for (size_t at = 0; at < bytes.size(); at += piece) {
    reader.feed(bytes.substr(at, piece));
    for (;;) {
      const size_t before = reader.pending();
      try {
        auto r = reader.next();
        if (!r) break;
        if (auto* f = std::get_if<imap::Fetch>(&*r)) f->section("HEADER");
      } catch (const Error&) {
        if (reader.pending() == before) return 0;  // over the cap: the session gives up here too
      }
    }
  }
  return 0;
}
