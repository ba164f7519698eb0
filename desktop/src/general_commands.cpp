// Bodies of the general commands that serve the window and web addresses.
#include "tavori_core/http.hpp"
#include "tavori_core/try.hpp"
#include "velantrix_tavori_lib/lib.hpp"
#include "velantrix_tavori_lib/startup_guard.hpp"

namespace velantrix_tavori_lib {

std::expected<void, std::string> show_main_window(shell::App& app) {
    auto* window = app.get_window("main");
    if (window == nullptr) return std::unexpected("main window not found");
    TRY(window->show());
    TRY(window->set_focus());
    startup_guard::MAIN_SHOWN.store(true, std::memory_order_seq_cst);
    return {};
}

bool probe_url(std::string_view url) {
    return tavori_core::http::reachable(url);
}

}  // namespace velantrix_tavori_lib
