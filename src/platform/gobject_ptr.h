// RAII holders for GLib/GObject handles.
#pragma once

#include <glib-object.h>

#include <string>
#include <utility>

namespace yarvo {

// Owns one reference to a GObject (or any type released with g_object_unref).
template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  explicit GObjectPtr(T* p) : p_(p) {}  // adopts a reference
  GObjectPtr(const GObjectPtr& o) : p_(o.p_) { if (p_) g_object_ref(p_); }
  GObjectPtr(GObjectPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr o) noexcept { std::swap(p_, o.p_); return *this; }
  ~GObjectPtr() { if (p_) g_object_unref(p_); }
  static GObjectPtr ref(T* p) { if (p) g_object_ref(p); return GObjectPtr(p); }
  T* get() const { return p_; }
  T* release() { return std::exchange(p_, nullptr); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// Owns a GError; `out()` gives the address to pass to GLib calls.
class GErrorPtr {
 public:
  GErrorPtr() = default;
  GErrorPtr(const GErrorPtr&) = delete;
  GErrorPtr& operator=(const GErrorPtr&) = delete;
  ~GErrorPtr() { if (e_) g_error_free(e_); }
  GError** out() { if (e_) { g_error_free(e_); e_ = nullptr; } return &e_; }
  GError* get() const { return e_; }
  explicit operator bool() const { return e_ != nullptr; }
  std::string message() const { return e_ && e_->message ? e_->message : std::string(); }

 private:
  GError* e_ = nullptr;
};

// Owns a g_malloc'ed string.
class GCharPtr {
 public:
  explicit GCharPtr(gchar* s = nullptr) : s_(s) {}
  GCharPtr(const GCharPtr&) = delete;
  GCharPtr& operator=(const GCharPtr&) = delete;
  ~GCharPtr() { g_free(s_); }
  const gchar* get() const { return s_; }
  std::string str() const { return s_ ? std::string(s_) : std::string(); }
  explicit operator bool() const { return s_ != nullptr; }

 private:
  gchar* s_;
};

}  // namespace yarvo
