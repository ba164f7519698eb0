#include "velantrix_tavori_lib/lib.hpp"

namespace velantrix_tavori_lib {

std::expected<manifest::AppContext, std::string> build_app_context() {
    return manifest::build(manifest::builtin_source());
}

}  // namespace velantrix_tavori_lib
