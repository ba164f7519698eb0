#pragma once
// Whole-file reads and writes for tests that check what code left on disk.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace tavori_testing {

// The file's bytes; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Creates or replaces the file with exactly these bytes.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace tavori_testing
