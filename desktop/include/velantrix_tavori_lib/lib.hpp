#pragma once
// Start-up of the application.
#include <expected>
#include <string>

#include "velantrix_tavori_lib/manifest.hpp"

namespace velantrix_tavori_lib {

// The application's description from its built-in values; an error text when one of
// them is malformed, which is a fault of the build.
std::expected<manifest::AppContext, std::string> build_app_context();

}  // namespace velantrix_tavori_lib
