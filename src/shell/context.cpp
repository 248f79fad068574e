#include "shell/context.hpp"

#include "shell/identity.hpp"

namespace corvelline::shell {

Context context() {
  Context c;
  c.window.label = "main";
  c.window.title = std::string(identity::product_name);
  c.window.page = "index.html";
  c.window.width = 1280;
  c.window.height = 800;
  c.window.min_width = 900;
  c.window.min_height = 560;
  c.csp = std::string(policy());
  c.icon = embedded::icon;
  return c;
}

}  // namespace corvelline::shell
