#pragma once
// Shared by the build tools that turn files into C++ sources.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

namespace tools {

// `const std::uint8_t NAME[] = {...};`, sixteen bytes a line.
inline void write_byte_array(std::ostream& out, std::string_view name,
                             std::span<const std::uint8_t> bytes) {
    out << "const std::uint8_t " << name << "[] = {";
    char hex[8];
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        std::snprintf(hex, sizeof hex, "%s0x%02x", k % 16 ? "," : ",\n", bytes[k]);
        out << (k == 0 ? hex + 1 : hex);
    }
    out << "};\n";
}

// Writes the whole source at once, so that a failed run leaves no half-written file.
inline bool save(const char* path, const std::ostringstream& source) {
    std::ofstream out(path, std::ios::binary);
    out << source.str();
    out.close();
    if (!out) std::fprintf(stderr, "cannot write %s\n", path);
    return static_cast<bool>(out);
}

}  // namespace tools
