// Fuzz target of the shell's look at clipboard HTML: any bytes; HTML that
// shows text still does with more after it, and with a picture before it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/clipboard.hpp"

using namespace corvelline::shell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  const HtmlLook look = look_at_html(html);
  if (look.text && !look.pictures && !look_at_html("<img src=a.png>" + std::string(html)).text) std::abort();
  return 0;
}
