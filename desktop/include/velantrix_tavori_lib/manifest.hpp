#pragma once
// The application's fixed description: package information, the one window, the
// default window icon and the page's asset table. Built once at start-up from
// built-in values, which are checked as it is built.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velantrix_tavori_lib/assets.hpp"

namespace velantrix_tavori_lib::manifest {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;  // after "-", empty when absent
    std::string build;        // after "+", empty when absent
};

struct PackageInfo {
    std::string product_name;
    std::string package_name;
    SemVer version;
    std::string authors;
    std::string description;
};

struct WindowConfig {
    std::string label;
    std::string page;  // path in the asset table, relative to the page's origin
    std::string title;
    int width = 0;  // inner size, logical pixels
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool visible = false;
    bool resizable = true;
    bool decorated = true;
    bool fullscreen = false;
    bool maximized = false;
};

struct WindowIcon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;  // 8-bit RGBA, rows top to bottom
};

struct AppContext {
    PackageInfo package;
    std::string version_text;  // the version the user sees
    std::string identifier;    // reverse-domain bundle identifier
    std::vector<WindowConfig> windows;
    WindowIcon default_window_icon;
    std::string dev_url;  // the page's development server
    std::span<const assets::Entry> assets;
};

// The built-in texts and window as written, before they are checked.
struct Source {
    std::string_view product_name;
    std::string_view package_name;
    std::string_view package_version;
    std::string_view authors;
    std::string_view description;
    std::string_view identifier;
    std::string_view version_text;
    std::string_view dev_url;
    WindowConfig window;
};

Source builtin_source();

// A semantic version "MAJOR.MINOR.PATCH[-PRE][+BUILD]".
std::expected<SemVer, std::string> parse_semver(std::string_view text);

// An absolute address "scheme://host[:port][/path]".
std::expected<void, std::string> check_address(std::string_view address);

// A path inside the asset table: segments without "." or "..", no query or fragment.
std::expected<void, std::string> check_page_path(std::string_view path);

// Checks the source and builds the description from it.
std::expected<AppContext, std::string> build(const Source& source);

}  // namespace velantrix_tavori_lib::manifest
