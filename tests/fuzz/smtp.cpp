// The SMTP reply reader on arbitrary server bytes, and the draft-side
// readers and encoders (mailbox parsing, strict Base64, header and body
// encodings) on the same bytes. The first byte picks the size of the pieces
// the reader is fed in.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "smtp/address.hpp"
#include "smtp/base64.hpp"
#include "smtp/header.hpp"
#include "smtp/reply.hpp"
#include "smtp/transfer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvelline;
  if (size == 0) return 0;
  const size_t piece = static_cast<size_t>(data[0] % 64) + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  smtp::ReplyReader reader;
  try {
    for (size_t at = 0; at < bytes.size(); at += piece) {
      reader.feed(bytes.substr(at, piece));
      while (auto r = reader.next()) {
        r->enhanced();
        r->text();
      }
    }
  } catch (const Error&) {
    // The session gives up on the connection here too.
  }

  if (auto m = smtp::mailbox(bytes)) smtp::mailbox_text(*m);
  try {
    smtp::envelope_address(smtp::parse_address(bytes));
  } catch (const Error&) {
  }
  smtp::envelope_address(bytes);
  try {
    smtp::file_body(smtp::base64_decode(bytes));
  } catch (const Error&) {
  }
  try {
    smtp::file_body_base64(std::string(bytes));
  } catch (const Error&) {
  }
  smtp::encode_text(bytes);
  smtp::encode_phrase(bytes);
  smtp::attachment_disposition(bytes);
  smtp::media_type(bytes);
  smtp::header_line("Subject", bytes);
  smtp::text_line("Subject", bytes);
  smtp::ids_line("References", bytes);
  if (auto m = smtp::mailbox(bytes)) smtp::mailboxes_line("To", {*m, *m});
  smtp::text_body(bytes);
  return 0;
}
