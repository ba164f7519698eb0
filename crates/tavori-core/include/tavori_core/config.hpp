#pragma once
// The settings document: one JSON value in "settings.json" below the user's
// home folder, shared by several owners that each write their own top-level
// sections. Nothing is kept in memory: every load reads the file, every save
// reads it again, merges the patch and replaces the file in one step.
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "tavori_core/try.hpp"

namespace tavori_core::config {

// $HOME/Library/Application Support/Tessaloran/Velantrix/Tavori, with "/tmp"
// in place of a HOME that is unset or not UTF-8. Creates nothing.
std::filesystem::path config_dir();

// The stored document; an empty object when there is no settings file yet.
std::expected<nlohmann::json, std::string> load();

// The top-level section `name` of the stored document as `read` reads it: the
// load's error text when the document cannot be read or parsed; T{} when it is
// no object, has no such section, or the section does not read as a whole (a
// section is never taken in part).
template <typename T>
std::expected<T, std::string> load_section(
    std::string_view name, std::expected<T, std::string> (*read)(const nlohmann::json&)) {
    const nlohmann::json document = TRY(load());
    if (!document.is_object()) return T{};
    const auto section = document.find(name);
    if (section == document.end()) return T{};
    return read(*section).value_or(T{});
}

// Replaces the stored top-level members with those of an object patch (each
// section whole), or the whole document when either side is not an object.
// On failure the settings file is left as it was; a temporary file whose
// writing failed is removed, one whose rename failed stays beside it.
std::expected<void, std::string> save(const nlohmann::json& patch);

// The written form: two-space indentation, keys in byte order, non-ASCII
// unescaped, no final line feed.
std::string pretty(const nlohmann::json& document);

}  // namespace tavori_core::config
