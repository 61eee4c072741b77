// Small ownership helpers for GLib objects and errors.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>

namespace ostrel::platform::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// The error's one line of text (GLib messages may carry line breaks).
inline std::string error_text(const GError* error) {
  if (!error || !error->message) return "unknown error";
  std::string text = error->message;
  for (auto& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// Notification services read markup in a body: outside text is shown as text.
inline std::string escape_markup(const std::string& text) {
  GCharPtr escaped(g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size())));
  return escaped ? std::string(escaped.get()) : std::string();
}

}  // namespace ostrel::platform::gtk
