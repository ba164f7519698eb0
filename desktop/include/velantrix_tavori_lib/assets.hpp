#pragma once
// The page's files compiled into the program: each stored Brotli-compressed under
// its path ("/index.html", "/assets/..."), unpacked when it is served.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tavori_core/text.hpp"

namespace velantrix_tavori_lib::assets {

struct Entry {
    std::string_view path;                 // begins with "/"
    std::span<const std::uint8_t> stored;  // Brotli stream
    std::size_t unpacked_size = 0;
};

// One file ready to serve.
struct Asset {
    tavori_core::Bytes bytes;
    std::string_view content_type;
};

// Every entry, sorted by path in byte order.
std::span<const Entry> table();

// The entry of exactly this path; nothing for any other path.
std::optional<Entry> find(std::string_view path);

// The file's bytes; an error when the stored stream does not unpack to its size.
std::expected<tavori_core::Bytes, std::string> unpack(const Entry& entry);

// Content type by the path's extension (case-insensitive), text types with
// "; charset=utf-8"; "application/octet-stream"
// for any other.
std::string_view content_type(std::string_view path);

// The file at this path with its content type; nothing for an unknown path.
std::optional<Asset> load(std::string_view path);

}  // namespace velantrix_tavori_lib::assets
