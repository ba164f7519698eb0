// The copy of the settings document a feedback mail carries. The control
// API's token is a secret and stays at home.
#include "feedback/internal.hpp"
#include "tavori_core/config.hpp"

namespace tavori_core::feedback {

std::string settings_copy() {
    auto document = config::load();
    if (!document) return "{}";
    if (document->is_object()) {
        const auto section = document->find("wsApi");
        // The section's array form holds port, enabled, fader top, then the token.
        constexpr std::size_t kTokenPosition = 3;
        if (section != document->end() && section->is_object()) section->erase("token");
        if (section != document->end() && section->is_array() && section->size() > kTokenPosition)
            section->get_ref<json::Json::array_t&>().resize(kTokenPosition);
    }
    return config::pretty(*document);
}

}  // namespace tavori_core::feedback
