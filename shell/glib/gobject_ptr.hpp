// Owners for GLib and GObject handles: one unique_ptr per kind, with the kind's own release
// function as its deleter. Every handle the GTK layer keeps or passes on is held by one of these,
// so that no path (an early return, a dropped responder) can leak or double-release it.
#pragma once

#include <gio/gio.h>
#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <type_traits>

namespace shell::glib {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GFreeDeleter {
    void operator()(gpointer memory) const { g_free(memory); }
};
struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct GVariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
struct GBytesUnref {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
struct GDBusNodeInfoUnref {
    void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
};
struct GStrvFree {
    void operator()(gchar** strv) const { g_strfreev(strv); }
};

// Any GObject subclass: GtkWidget, WebKitWebView, GDBusConnection, ...
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
template <class T = gchar>
using GCharsPtr = std::unique_ptr<T, GFreeDeleter>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;
using GStrvPtr = std::unique_ptr<gchar*, GStrvFree>;
using GDBusNodeInfoPtr = std::unique_ptr<GDBusNodeInfo, GDBusNodeInfoUnref>;

// Takes over a reference the caller already owns ("transfer full").
template <class T>
GObjectPtr<T> adopt(T* object) {
    return GObjectPtr<T>(object);
}

// Adds a reference of our own to an object we were only lent ("transfer none").
template <class T>
GObjectPtr<T> retain(T* object) {
    return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

// A GVariant that may be floating (fresh from g_variant_new_* or a builder): sinks it, so that the
// owner holds the one real reference and releases it; a variant that is already owned gains one.
inline GVariantPtr sink(GVariant* variant) { return GVariantPtr(variant ? g_variant_ref_sink(variant) : nullptr); }

// Collects a GError from a call: `GErrorSlot error; call(..., error.out()); if (error) ...`.
class GErrorSlot {
public:
    GError** out() { return &raw_; }
    ~GErrorSlot() {
        if (raw_) g_error_free(raw_);
    }
    explicit operator bool() const { return raw_ != nullptr; }
    const char* message() const { return raw_ ? raw_->message : ""; }
    const GError* get() const { return raw_; }

private:
    GError* raw_ = nullptr;
};

}  // namespace shell::glib
