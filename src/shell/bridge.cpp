#include "shell/bridge.hpp"

#include "base/error.hpp"
#include "shell/page.hpp"

namespace corvelline::shell {

namespace {

bool on_origin(std::string_view uri) { return uri.starts_with(std::string(origin) + "/"); }

}  // namespace

Call read_call(std::string_view text, std::string_view href, bool top, std::string_view view_uri) {
  if (!top || !on_origin(href) || !on_origin(view_uri)) throw Error(std::string(refused));
  std::optional<Json> parsed = read_json(text);
  if (!parsed || !parsed->is_object()) throw Error(std::string(refused));
  Json& j = *parsed;
  auto id = j.find("id");
  auto kind = j.find("kind");
  auto name = j.find("name");
  auto args = j.find("args");
  if (id == j.end() || !id->is_number_integer() || kind == j.end() || !kind->is_string() || name == j.end() ||
      !name->is_string() || args == j.end())
    throw Error(std::string(refused));
  // Moved out, not copied: a call may be as big as the page makes it.
  Call c{id->get<int64_t>(), std::move(kind->get_ref<std::string&>()), std::move(name->get_ref<std::string&>()),
         std::move(*args)};
  if (c.kind != "invoke" && c.kind != "open_url" && c.kind != "reveal") throw Error(std::string(refused));
  return c;
}

std::string answer_text(int64_t id, Answer answer) {
  Json j = Json::object();
  j["id"] = id;
  j["ok"] = answer.ok;
  if (answer.ok)
    j["value"] = std::move(answer.value);
  else
    j["error"] = answer.error;
  return dump(j);
}

}  // namespace corvelline::shell
