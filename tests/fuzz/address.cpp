// Fuzz target of the address readers: any bytes as the value of a From and
// a To header, read alone and as the last header of a header block, with and
// without a line end after it, by the list row's two readers (which must
// agree) and by the reader of an opened message.
#include <cstdint>
#include <string>
#include <string_view>

#include "checks.hpp"
#include "parse/address.hpp"
#include "parse/full.hpp"
#include "parse/summary.hpp"
#include "parse/words.hpp"

using namespace corvelline;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  const auto people = parse::address_list(value);
  fuzz::check_shown(people);
  (void)parse::whole_words(value, parse::Field::addresses);
  (void)parse::quiet_unclosed(value, parse::Field::addresses);
  for (const char* field : {"From:", "To:"}) {
    const std::string at_end = "Subject: x\r\n" + std::string(field) + std::string(value);
    for (const std::string& block : {at_end, at_end + "\r\n\r\n"}) {
      fuzz::check_rows(block);
      const parse::Summary row = parse::summary(1, block, 0, {});
      auto opened = parse::full(1, block);
      if (!opened) continue;
      fuzz::check_utf8(parse::to_json(*opened));
      if (opened->from != row.from || opened->to != row.to) std::abort();
    }
  }
  return 0;
}
