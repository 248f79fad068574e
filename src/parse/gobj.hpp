// Ownership of GObject references for GMime objects.
//
// `Obj<T>::adopt` takes over a reference the callee gave us (GObject
// "transfer full"); `Obj<T>::ref` adds a reference of our own to an object we
// were only lent ("transfer none"). Either way the holder drops exactly one
// reference when it goes.
#pragma once

#include <glib-object.h>

#include <utility>

namespace corvelline::parse {

template <class T>
class Obj {
 public:
  Obj() = default;
  static Obj adopt(T* p) { return Obj(p); }
  static Obj ref(T* p) { return Obj(p ? static_cast<T*>(g_object_ref(p)) : nullptr); }

  Obj(Obj&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Obj& operator=(Obj&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  Obj(const Obj&) = delete;
  Obj& operator=(const Obj&) = delete;
  ~Obj() { reset(); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  explicit Obj(T* p) : p_(p) {}
  void reset() {
    if (p_) g_object_unref(p_);
    p_ = nullptr;
  }
  T* p_ = nullptr;
};

}  // namespace corvelline::parse
