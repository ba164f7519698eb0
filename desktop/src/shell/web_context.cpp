/*
 * Builds the WebKit context for the app's views, and the handlers that serve and guard their
 * pages. create roots the context's website data manager in the user data and cache directories,
 * each under the identifier. It registers the app's scheme with serve_asset as the handler, and
 * marks the scheme secure and CORS-enabled. serve_asset answers each request from the asset table,
 * or with a 404 when the URI leads to no asset. keep_on_origin connects the policy handlers to a
 * view; they refuse new windows and main-frame pages off the app's origin.
 */
#include "web_context.hpp"

#include <filesystem>
#include <string>

#include "app_origin.hpp"
#include "velantrix_tavori_lib/assets.hpp"

namespace velantrix_tavori_lib::shell::web_context {
namespace {

std::filesystem::path under(const char* base, std::string_view identifier) {
    return std::filesystem::path(base) / std::string(identifier);
}

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // A null URI, a URI with no asset path, or a path with no asset all end in the 404 branch
    // below.
    const auto path = uri != nullptr ? app_origin::asset_path(uri) : std::nullopt;
    const auto asset = path ? assets::load(*path) : std::nullopt;
    // An asset's bytes are copied into the GBytes. The 404 body is an empty static one, so its
    // response length is 0.
    const BytesPtr bytes(asset ? g_bytes_new(asset->bytes.data(), asset->bytes.size())
                               : g_bytes_new_static("", 0));
    const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    const GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(
        stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
    if (asset) {
        // Made into a std::string to pass a terminated string to the C call.
        const std::string type(asset->content_type);
        webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
        webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    } else {
        webkit_uri_scheme_response_set_content_type(response.get(), "text/plain");
        webkit_uri_scheme_response_set_status(response.get(), 404, "Not Found");
    }
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        // TRUE tells WebKit the decision is taken, so the ignore stands instead of the default
        // handling.
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // Only the top-level document's response is checked; subframes and subresources pass
        // through.
        if (webkit_response_policy_decision_is_main_frame_main_resource(response)) {
            auto* request = webkit_response_policy_decision_get_request(response);
            const char* uri = webkit_uri_request_get_uri(request);
            // Frames may show other origins (the news page); the page itself never.
            if (uri == nullptr || !app_origin::contains(uri)) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        }
    }
    // FALSE leaves every other decision, navigations within the origin included, to WebKit's
    // default handling.
    return FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    // Returning no widget means no new view is created for the request.
    return nullptr;
}

}  // namespace

GObjectPtr<WebKitWebContext> create(std::string_view identifier) {
    const auto data = under(g_get_user_data_dir(), identifier);
    const auto cache = under(g_get_user_cache_dir(), identifier);
    // Local storage and the other website data persist per user, under the identifier.
    const GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    // The context holds the manager; the local reference is released when create returns.
    GObjectPtr<WebKitWebContext> context(
        webkit_web_context_new_with_website_data_manager(manager.get()));

    const std::string scheme(app_origin::kScheme);
    webkit_web_context_register_uri_scheme(context.get(), scheme.c_str(), serve_asset, nullptr,
                                           nullptr);
    auto* security = webkit_web_context_get_security_manager(context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    return context;
}

void keep_on_origin(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace velantrix_tavori_lib::shell::web_context
