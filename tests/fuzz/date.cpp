// Fuzz target of the Date reader: any bytes as the value of a Date header,
// read alone and as the last header of a header block, with and without a
// line end after it, by the list row's two readers (which must agree) and by
// the reader of an opened message.
#include <cstdint>
#include <string>
#include <string_view>

#include "checks.hpp"
#include "parse/date.hpp"
#include "parse/full.hpp"
#include "parse/summary.hpp"

using namespace corvelline;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  (void)parse::date_time(value);
  const std::string at_end = "From: a@example.org\r\nDate:" + std::string(value);
  for (const std::string& block : {at_end, at_end + "\r\n\r\n"}) {
    fuzz::check_rows(block);
    const int64_t row = parse::summary(1, block, 0, {}).date;
    auto opened = parse::full(1, block);
    if (opened && opened->date != row) std::abort();
  }
  return 0;
}
