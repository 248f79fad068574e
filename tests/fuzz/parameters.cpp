// Fuzz target of the parameter readers (file names, charsets, types): any
// bytes as the parameters of a Content-Type and a Content-Disposition, of the
// message itself (its last header, with and without a line end after it) and
// of an attached part. Every listed attachment must be found again by its
// index under the same name, and every text must be valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "checks.hpp"
#include "parse/full.hpp"
#include "parse/parameters.hpp"

using namespace corvelline;

namespace {

void check(const std::string& raw) {
  auto f = parse::full(1, raw);
  if (!f) return;
  fuzz::check_utf8(parse::to_json(*f));
  fuzz::check_attachments(raw, *f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string value(reinterpret_cast<const char*>(data), size);
  if (auto name = parse::extended_parameter(value, "filename"); name && valid_utf8(*name) != *name) std::abort();
  for (const std::string& head : {"From: a@example.org\r\nContent-Disposition: attachment; " + value,
                                  "From: a@example.org\r\nContent-Type: " + value}) {
    check(head);
    check(head + "\r\n\r\nbody\r\n");
  }
  check("From: a@example.org\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\ntext\r\n"
        "--b\r\nContent-Type: application/octet-stream; " + value + "\r\nContent-Disposition: attachment; " + value +
        "\r\nContent-ID: " + value + "\r\n\r\nfile\r\n--b--\r\n");
  return 0;
}
