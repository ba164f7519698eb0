// The only place that knows the update host: the build passes it in as
// TAVORI_UPDATE_HOST (the CMake cache variable of the same name).
#include <string>

#include "tavori_core/update.hpp"

#ifndef TAVORI_UPDATE_HOST
#error "TAVORI_UPDATE_HOST must name the update server's host"
#endif

namespace tavori_core::update {

ServerAddresses addresses_on(std::string_view host) {
    const std::string base = "https://" + std::string(host) + "/updates/tavori/";
    return {.version_file = base + "macos_version.txt",
            .default_installer = base + "Velantrix_Tavori_Setup.dmg"};
}

ServerAddresses configured_addresses() {
    return addresses_on(TAVORI_UPDATE_HOST);
}

}  // namespace tavori_core::update
