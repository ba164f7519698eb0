#include "rendering.hpp"

#include <epoxy/egl.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <optional>
#include <ranges>

namespace velantrix_tavori_lib::shell::rendering {
namespace {

// The extension Mesa's software device (llvmpipe) carries.
constexpr std::string_view kSoftwareDevice = "EGL_MESA_device_software";
// Devices asked about; a machine has one or two.
constexpr EGLint kMaxDevices = 16;

bool names(std::string_view extensions, std::string_view extension) {
    for (const auto word : std::views::split(extensions, ' '))
        if (std::string_view(word.begin(), word.end()) == extension) return true;
    return false;
}

// The extension list of each device EGL offers; none when EGL cannot list them.
// (libEGL is always there: WebKit itself links it.)
std::optional<std::vector<std::string>> device_extensions() {
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_device_enumeration"))
        return std::nullopt;
    std::array<EGLDeviceEXT, kMaxDevices> devices{};
    EGLint count = 0;
    if (eglQueryDevicesEXT(kMaxDevices, devices.data(), &count) != EGL_TRUE) return std::nullopt;
    std::vector<std::string> lists;
    for (EGLint i = 0; i < count; ++i) {
        const char* extensions = eglQueryDeviceStringEXT(devices[i], EGL_EXTENSIONS);
        lists.emplace_back(extensions != nullptr ? extensions : "");
    }
    return lists;
}

}  // namespace

bool only_software_devices(const std::vector<std::string>& device_extensions) {
    return std::ranges::all_of(device_extensions, [](const std::string& extensions) {
        return names(extensions, kSoftwareDevice);
    });
}

void choose_acceleration(WebKitWebView* view) {
    // When the devices cannot be listed, WebKit's own policy stands.
    const auto devices = device_extensions();
    if (!devices || !only_software_devices(*devices)) return;
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace velantrix_tavori_lib::shell::rendering
