#pragma once
// Storing the downloaded installer so that its final name only ever holds a
// whole, verified file of ours.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace tavori_core::update {

// Writes `bytes` to a new private file beside `path` and renames it over
// `path` once flushed. A `path` that is a symbolic link or belongs to another
// user is refused. Nothing, or the error text (the system's own for a failed
// write); on failure nothing is left behind and `path` is as it was.
std::expected<void, std::string> write_installer(const std::filesystem::path& path,
                                                 std::span<const std::uint8_t> bytes);

}  // namespace tavori_core::update
