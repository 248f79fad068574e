#include "base/domain.hpp"

#include <glib.h>
#include <idn2.h>

#include <cstdint>
#include <memory>

#include "base/text.hpp"

namespace corvelline::domain {

std::optional<std::string> ascii(std::string_view name) {
  if (text::is_ascii(name)) return std::string(name);
  if (!g_utf8_validate(name.data(), gssize(name.size()), nullptr)) return std::nullopt;
  uint8_t* out = nullptr;
  const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(std::string(name).c_str()), &out,
                                IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  std::unique_ptr<uint8_t, decltype(&idn2_free)> owned(out, idn2_free);
  if (rc != IDN2_OK || !out) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(out));
}

}  // namespace corvelline::domain
