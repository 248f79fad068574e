// Owners for the GLib objects the window shell holds.
//
// `adopt` takes over a reference the caller already owns ("transfer full");
// `share` adds a reference of its own ("transfer none").
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>

namespace corvelline::shell {

struct ObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};

template <class T>
using Obj = std::unique_ptr<T, ObjectUnref>;

template <class T>
Obj<T> adopt(T* p) {
  return Obj<T>(p);
}

template <class T>
Obj<T> share(T* p) {
  return Obj<T>(p ? static_cast<T*>(g_object_ref(p)) : nullptr);
}

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};

// A string GLib allocated.
using GText = std::unique_ptr<char, GFree>;

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};

using GErrorPtr = std::unique_ptr<GError, ErrorFree>;

// The message of a GError the caller owns, which it frees.
inline std::string take_message(GError* e) {
  GErrorPtr owned(e);
  return owned ? owned->message : "unknown error";
}

}  // namespace corvelline::shell
