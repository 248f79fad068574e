// Reading the bridge's messages and writing its answers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "commands/dispatch.hpp"

namespace corvelline::shell {

// One call from the page, as the private half of the bridge posts it.
struct Call {
  int64_t id = 0;
  std::string kind;  // "invoke", "open_url" or "reveal"
  std::string name;  // the command, for "invoke"
  Json args;         // an object
};

// The text refusals answer with.
inline constexpr std::string_view refused = "the command bridge answers only the program's own page";

// Reads one message. `href` and `top` are what the sending frame says of
// itself; `view_uri` is the address the window shows. Throws Error with
// `refused` unless the sender is the top frame, both addresses are on the
// page's origin, and the text is a well-formed call.
Call read_call(std::string_view text, std::string_view href, bool top, std::string_view view_uri);

// The answer to call `id` as the bridge hands it back:
// {"id":…,"ok":true,"value":…} or {"id":…,"ok":false,"error":"…"}. By
// value: an answer handed over with std::move gives its value to the text
// without a copy.
std::string answer_text(int64_t id, Answer answer);

}  // namespace corvelline::shell
