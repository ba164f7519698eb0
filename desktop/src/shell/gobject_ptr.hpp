#pragma once
// Owners of the GLib, GObject and WebKit references the shell holds: each one
// releases its reference with the type's own unref when it goes, on every path.
// Widgets that a container or GTK's window list owns are borrowed, never held here.
#include <glib-object.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace velantrix_tavori_lib::shell {

template <auto Release>
struct Unref {
    template <typename T>
    void operator()(T* object) const {
        Release(object);
    }
};

inline void unref_object(gpointer object) {
    g_object_unref(object);
}

// One reference to a GObject (or any type derived from it).
template <typename T>
using GObjectPtr = std::unique_ptr<T, Unref<unref_object>>;

using BytesPtr = std::unique_ptr<GBytes, Unref<g_bytes_unref>>;
using ErrorPtr = std::unique_ptr<GError, Unref<g_error_free>>;
using TextPtr = std::unique_ptr<gchar, Unref<g_free>>;
// Holds a sunk reference: sink a floating value (g_variant_ref_sink) before.
using VariantPtr = std::unique_ptr<GVariant, Unref<g_variant_unref>>;
using TextListPtr = std::unique_ptr<gchar*, Unref<g_strfreev>>;
using UserScriptPtr = std::unique_ptr<WebKitUserScript, Unref<webkit_user_script_unref>>;
using ScriptReplyPtr =
    std::unique_ptr<WebKitScriptMessageReply, Unref<webkit_script_message_reply_unref>>;
using ApplicationInfoPtr =
    std::unique_ptr<WebKitApplicationInfo, Unref<webkit_application_info_unref>>;

}  // namespace velantrix_tavori_lib::shell
