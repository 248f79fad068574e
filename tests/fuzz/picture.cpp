// Fuzz target of the picture check: any bytes, and the same bytes behind
// each format's signature, so that every allowed decoder sees them. A
// picture taken is within the size limit and checks again as itself.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/picture.hpp"

using namespace corvelline;

namespace {

void check_one(std::string_view bytes) {
  picture::Picture p;
  try {
    p = picture::check(bytes);
  } catch (const Error&) {
    return;
  }
  if (p.width <= 0 || p.height <= 0) std::abort();
  if (static_cast<std::uint64_t>(p.width) * static_cast<std::uint64_t>(p.height) > picture::max_pixels) std::abort();
  if (p.mime != "image/png" && p.mime != "image/jpeg" && p.mime != "image/gif") std::abort();
  const picture::Picture again = picture::check(p.bytes);
  if (again.bytes != p.bytes || again.width != p.width || again.height != p.height) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)picture::detail::jpeg_whole(bytes);
  check_one(bytes);
  for (std::string_view signature : {std::string_view("\x89PNG\r\n\x1a\n", 8), std::string_view("\xFF\xD8\xFF", 3),
                                     std::string_view("GIF89a"), std::string_view("BM"),
                                     std::string_view("II*\0", 4)}) {
    if (bytes.starts_with(signature)) continue;
    check_one(std::string(signature) + std::string(bytes));
  }
  return 0;
}
