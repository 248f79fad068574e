#include "password/curl.hpp"

#include <dlfcn.h>

#include <mutex>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace corvelline::password::curl {

namespace {

// The soname of the ABI that <curl/curl.h> describes.
constexpr const char* kLibrary = "libcurl.so.4";

template <class F>
void bind(void* library, const char* name, F& slot) {
  void* symbol = dlsym(library, name);
  if (!symbol) throw Error(std::string("no ") + name + " in " + kLibrary);
  slot = reinterpret_cast<F>(symbol);
}

Api load() {
  // Never unloaded: libcurl keeps global state from curl_global_init.
  void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    throw Error(why ? why : kLibrary);
  }
  Api a{};
  bind(library, "curl_global_init", a.global_init);
  bind(library, "curl_easy_init", a.easy_init);
  bind(library, "curl_easy_setopt", a.easy_setopt);
  bind(library, "curl_easy_perform", a.easy_perform);
  bind(library, "curl_easy_getinfo", a.easy_getinfo);
  bind(library, "curl_easy_cleanup", a.easy_cleanup);
  bind(library, "curl_easy_strerror", a.easy_strerror);
  bind(library, "curl_slist_append", a.slist_append);
  bind(library, "curl_slist_free_all", a.slist_free_all);
  return a;
}

}  // namespace

const Api& api() {
  static std::once_flag once;
  static std::optional<Api> loaded;
  static std::string failure;
  std::call_once(once, [] {
    try {
      loaded = load();
    } catch (const Error& e) {
      failure = err(e);
    }
  });
  if (!loaded) throw Error("cannot load the HTTP client: " + failure);
  return *loaded;
}

}  // namespace corvelline::password::curl
