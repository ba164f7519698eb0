// Feeds arbitrary bytes to the settings document's load, through a file in a
// private HOME as the program reads it, and writes what loaded back in its
// pretty form: a document or an error text, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tavori_core/config.hpp"
#include "tavori_core/log.hpp"

namespace {

std::filesystem::path settings_file() {
    static const std::filesystem::path file = [] {
        std::string home = std::filesystem::temp_directory_path() / "settings_fuzz.XXXXXX";
        if (!mkdtemp(home.data())) std::abort();
        setenv("HOME", home.c_str(), 1);
        const auto folder = tavori_core::config::config_dir();
        std::filesystem::create_directories(folder);
        tavori_core::log::get("tavori_core::config").set_level(spdlog::level::off);
        return folder / "settings.json";
    }();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(settings_file(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    if (const auto document = tavori_core::config::load()) (void)tavori_core::config::pretty(*document);
    return 0;
}
