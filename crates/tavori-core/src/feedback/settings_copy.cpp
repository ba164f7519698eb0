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
        if (section != document->end() && section->is_object()) section->erase("token");
    }
    return config::pretty(*document);
}

}  // namespace tavori_core::feedback
