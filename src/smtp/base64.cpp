#include "smtp/base64.hpp"

#include "base/base64.hpp"
#include "base/error.hpp"

namespace corvelline::smtp {

namespace {

[[noreturn]] void invalid_symbol(unsigned char c, size_t at) {
  throw Error("Invalid symbol " + std::to_string(c) + ", offset " + std::to_string(at) + ".");
}

}  // namespace

void base64_check(std::string_view text) {
  // Symbols before the first padding character; padding may only close the
  // last group, in its third or fourth place.
  size_t symbols = text.size();
  size_t pad = text.find('=');
  if (pad != std::string_view::npos) {
    symbols = pad;
    for (size_t i = pad; i < text.size(); ++i)
      if (text[i] != '=') invalid_symbol('=', pad);
  }
  for (size_t i = 0; i < symbols; ++i)
    if (base64_value(text[i]) < 0) invalid_symbol(text[i], i);
  if (pad != std::string_view::npos && (pad % 4 < 2 || text.size() - pad > 2)) {
    size_t at = pad % 4 < 2 ? pad : pad + 4 - pad % 4;
    invalid_symbol('=', at < text.size() ? at : pad);
  }
  if (symbols % 4 == 1) throw Error("Invalid input length: " + std::to_string(symbols));
  if (text.size() % 4 != 0) throw Error("Invalid padding");
  // The bits of the last symbol that fall past the last byte must be zero.
  const int spare = symbols % 4 == 2 ? 4 : symbols % 4 == 3 ? 2 : 0;
  if (spare && (base64_value(text[symbols - 1]) & ((1 << spare) - 1)) != 0) {
    unsigned char last = static_cast<unsigned char>(text[symbols - 1]);
    throw Error("Invalid last symbol " + std::to_string(last) + ", offset " + std::to_string(symbols - 1) + ".");
  }
}

void base64_decode_checked(std::string_view text, std::string& out) {
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    acc = (acc << 6) | static_cast<uint32_t>(base64_value(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
}

std::string base64_decode(std::string_view text) {
  base64_check(text);
  std::string out;
  out.reserve(text.size() / 4 * 3);
  base64_decode_checked(text, out);
  return out;
}

std::string base64_lines(std::string_view bytes) {
  std::string flat = base64(bytes);
  std::string out;
  out.reserve(flat.size() + flat.size() / 76 * 2);
  for (size_t i = 0; i < flat.size(); i += 76) {
    if (i) out += "\r\n";
    out.append(flat, i, 76);
  }
  return out;
}

}  // namespace corvelline::smtp
