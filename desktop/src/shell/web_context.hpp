#pragma once
// The web context every view shares: website data kept per user under the
// identifier, the app's own scheme served from the asset table, and the
// navigation policy that keeps each page on the app's origin.
#include <string_view>

#include "gobject_ptr.hpp"

namespace velantrix_tavori_lib::shell::web_context {

// A context with its data under $XDG_DATA_HOME/<identifier> (cache under
// $XDG_CACHE_HOME/<identifier>) and the scheme tavori: registered, secure and
// CORS-enabled.
GObjectPtr<WebKitWebContext> create(std::string_view identifier);

// Refuses new windows and any main-frame page outside the app's origin.
void keep_on_origin(WebKitWebView* view);

}  // namespace velantrix_tavori_lib::shell::web_context
