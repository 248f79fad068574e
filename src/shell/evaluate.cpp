#include "shell/evaluate.hpp"

#include <memory>
#include <utility>

#include "base/glib.hpp"
#include "shell/scripts.hpp"

namespace corvelline::shell {

void run_script(WebKitWebView* view, const std::string& script, GAsyncReadyCallback done, gpointer data) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), bridge_world, nullptr,
                                      nullptr, done, data);
}

namespace {

using Answer = std::function<void(bool)>;
using Finish = JSCValue* (*)(WebKitWebView*, GAsyncResult*, GError**);

// The callback of a script's run: hands the answer `data` its boolean value
// as `finish` reads it, and lets go of the view.
template <Finish finish>
void answered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
  glib::Object<JSCValue> value = glib::adopt(finish(WEBKIT_WEB_VIEW(source), result, nullptr));
  (*answer)(value && jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get()));
  g_object_unref(source);
}

}  // namespace

void ask(WebKitWebView* view, const std::string& script, Answer answer) {
  g_object_ref(view);
  run_script(view, script, answered<webkit_web_view_evaluate_javascript_finish>, new Answer(std::move(answer)));
}

void ask_async(WebKitWebView* view, const std::string& body, Answer answer) {
  g_object_ref(view);
  webkit_web_view_call_async_javascript_function(view, body.c_str(), static_cast<gssize>(body.size()), nullptr,
                                                 bridge_world, nullptr, nullptr,
                                                 answered<webkit_web_view_call_async_javascript_function_finish>,
                                                 new Answer(std::move(answer)));
}

}  // namespace corvelline::shell
