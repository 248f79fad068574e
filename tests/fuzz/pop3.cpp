// The POP3 reply reader on arbitrary server bytes (fed in pieces whose size
// the first byte picks, read as lines or as multi-line bodies as its low bit
// says), the listings and single-message replies read from the same bytes,
// and the state file reader, whose every state must be written and read
// back to the same state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pop3/reader.hpp"
#include "pop3/state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvelline::pop3;
  if (size == 0) return 0;
  const size_t piece = static_cast<size_t>(data[0] >> 1) + 1;
  const bool bodies = data[0] & 1;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  Reader reader;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    reader.feed(bytes.substr(at, piece));
    while (bodies ? reader.body().has_value() : reader.line().has_value()) {
    }
  }
  reader.drop_body();
  reader.take_rest();

  parse_uidl(bytes);
  parse_sizes(bytes);
  parse_uidl_line(bytes);
  parse_size_line(bytes);

  if (auto state = state_from_text(bytes)) {
    auto again = state_from_text(state_text(*state));
    if (!again || again->next != state->next || again->ids != state->ids || again->seen != state->seen ||
        again->flagged != state->flagged || again->sizes != state->sizes || again->listed.size() != state->listed.size())
      std::abort();
    for (const auto& [local, listed] : state->listed)
      if (again->listed.at(local).number != listed.number || again->listed.at(local).mark != listed.mark) std::abort();
  }
  return 0;
}
