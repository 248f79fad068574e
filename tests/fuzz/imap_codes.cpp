// The readers of UID sets and of the COPYUID code on arbitrary server bytes:
// whatever they read is ordered, merged and within 32 bits, and a set read
// once covers itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "imap/uids.hpp"

namespace {

void check(const corvelline::imap::Ranges& r) {
  for (size_t i = 0; i < r.size(); ++i) {
    if (r[i].first == 0 || r[i].first > r[i].second) std::abort();
    if (i > 0 && uint64_t(r[i - 1].second) + 1 >= r[i].first) std::abort();
  }
  if (!r.empty() && !corvelline::imap::covers(r, r)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvelline;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check(imap::uid_ranges(bytes));
  if (auto c = imap::copyuid(bytes)) {
    check(c->from);
    if (c->from.empty() || imap::uid_ranges(c->to).empty()) std::abort();
  }
  return 0;
}
