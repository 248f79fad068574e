// The opener's link-click rule, run in JavaScriptCore as the page runs it.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>

#include "base/glib.hpp"
#include "base/json.hpp"
#include "shell/scripts.hpp"

namespace {

using corvelline::Json;
namespace glib = corvelline::glib;

struct Click {
  const char* what;
  bool opens;
  std::string href = "https://example.com/";
  std::string protocol = "https:";
  std::string target = "_blank";
  std::string base_target = "";
  int button = 0;
  bool meta = false, alt = false, ctrl = false, shift = false, prevented = false;
};

bool decide(JSCContext* js, const Click& c) {
  Json click = {{"button", c.button},       {"metaKey", c.meta},          {"altKey", c.alt},
                {"ctrlKey", c.ctrl},         {"shiftKey", c.shift},        {"defaultPrevented", c.prevented},
                {"href", c.href},            {"target", c.target},         {"baseTarget", c.base_target},
                {"protocol", c.protocol}};
  std::string code = "openInSystem(" + click.dump() + ")";
  auto value = glib::adopt(jsc_context_evaluate(js, code.c_str(), -1));
  EXPECT_TRUE(jsc_value_is_boolean(value.get())) << c.what;
  return jsc_value_to_boolean(value.get());
}

TEST(ShellLinkRule, DecisionTable) {
  auto js = glib::adopt(jsc_context_new());
  std::string rule(corvelline::shell::link_rule_script());
  glib::adopt(jsc_context_evaluate(js.get(), rule.c_str(), -1));
  ASSERT_EQ(jsc_context_get_exception(js.get()), nullptr);

  auto with = [](Click c, auto change) {
    change(c);
    return c;
  };
  const Click blank{"target _blank, https", true};
  const Click plain = with(Click{"no target, no modifier", false}, [](Click& c) { c.target = ""; });
  const Click cases[] = {
      blank,
      with(Click{"target _blank, http", true}, [](Click& c) { c.href = "http://x/", c.protocol = "http:"; }),
      with(Click{"target _blank, mailto", true}, [](Click& c) { c.href = "mailto:a@b", c.protocol = "mailto:"; }),
      with(Click{"target _blank, tel", true}, [](Click& c) { c.href = "tel:123", c.protocol = "tel:"; }),
      plain,
      with(plain, [](Click& c) { c.what = "Ctrl held", c.opens = true, c.ctrl = true; }),
      with(plain, [](Click& c) { c.what = "Shift held", c.opens = true, c.shift = true; }),
      with(plain, [](Click& c) { c.what = "base target _blank", c.opens = true, c.base_target = "_blank"; }),
      with(plain, [](Click& c) { c.what = "own target _self over base _blank", c.target = "_self", c.base_target = "_blank"; }),
      with(plain, [](Click& c) { c.what = "target of a named frame", c.target = "reader"; }),
      with(blank, [](Click& c) { c.what = "Meta held", c.opens = false, c.meta = true; }),
      with(blank, [](Click& c) { c.what = "Alt held", c.opens = false, c.alt = true; }),
      with(blank, [](Click& c) { c.what = "middle button", c.opens = false, c.button = 1; }),
      with(blank, [](Click& c) { c.what = "secondary button", c.opens = false, c.button = 2; }),
      with(blank, [](Click& c) { c.what = "handled by the page", c.opens = false, c.prevented = true; }),
      with(blank, [](Click& c) { c.what = "no link", c.opens = false, c.href = "", c.protocol = ""; }),
      with(blank, [](Click& c) { c.what = "file link", c.opens = false, c.href = "file:///x", c.protocol = "file:"; }),
      with(blank, [](Click& c) { c.what = "javascript link", c.opens = false, c.href = "javascript:1", c.protocol = "javascript:"; }),
      with(blank, [](Click& c) { c.what = "ftp link", c.opens = false, c.href = "ftp://x/", c.protocol = "ftp:"; }),
      with(blank, [](Click& c) { c.what = "page's own link", c.opens = false, c.href = "corvelline://app/x", c.protocol = "corvelline:"; }),
  };
  for (const auto& c : cases) EXPECT_EQ(decide(js.get(), c), c.opens) << c.what;
}

}  // namespace
