// Owners for GLib values, so that module code never frees or unrefs by hand.
//
// `adopt` takes over a reference the caller was given ("transfer full");
// `ref` takes a new one of an object the caller was only lent
// ("transfer none").
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>

namespace corvelline::glib {

struct FreeError {
  void operator()(GError* e) const { g_error_free(e); }
};
struct FreeChars {
  void operator()(gchar* p) const { g_free(p); }
};
struct FreeStrv {
  void operator()(gchar** p) const { g_strfreev(p); }
};
struct Unref {
  void operator()(gpointer o) const { g_object_unref(o); }
};

using ErrorPtr = std::unique_ptr<GError, FreeError>;
using CharsPtr = std::unique_ptr<gchar, FreeChars>;
using StrvPtr = std::unique_ptr<gchar*, FreeStrv>;
template <class T>
using Object = std::unique_ptr<T, Unref>;

template <class T>
Object<T> adopt(T* p) {
  return Object<T>(p);
}

template <class T>
Object<T> ref(T* p) {
  return Object<T>(p ? static_cast<T*>(g_object_ref(p)) : nullptr);
}

// The `GError**` out-parameter of a call, owning what the call puts there.
//   glib::ErrorOut error;
//   if (!g_file_get_contents(path, &data, &len, error.out())) ... error->message
class ErrorOut {
 public:
  ErrorOut() = default;
  ErrorOut(const ErrorOut&) = delete;
  ErrorOut& operator=(const ErrorOut&) = delete;
  ~ErrorOut() { g_clear_error(&raw_); }

  GError** out() {
    g_clear_error(&raw_);
    return &raw_;
  }
  explicit operator bool() const { return raw_ != nullptr; }
  const GError* get() const { return raw_; }
  const GError* operator->() const { return raw_; }

 private:
  GError* raw_ = nullptr;
};

// The message of a GError the caller owns, which this frees.
inline std::string take_message(GError* e) {
  ErrorPtr owned(e);
  return owned ? owned->message : "unknown error";
}

}  // namespace corvelline::glib
