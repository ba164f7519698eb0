#include "velantrix_tavori_lib/assets.hpp"

#include <brotli/decode.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "assets_table.hpp"
#include "tavori_core/log.hpp"

namespace velantrix_tavori_lib::assets {
namespace {

// Text files name their encoding: a document without a charset of its own would be
// read as Latin-1, and the manuals are in six languages beside English.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kContentTypes{{
    {".html", "text/html; charset=utf-8"},
    // A JavaScript type, so that the page's module script runs.
    {".js", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".woff2", "font/woff2"},
    {".png", "image/png"},
    {".json", "application/json"},
}};

std::string_view extension(std::string_view path) {
    const auto slash = path.rfind('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

}  // namespace

std::span<const Entry> table() {
    return compiled_table();
}

std::optional<Entry> find(std::string_view path) {
    const auto entries = table();
    const auto it = std::ranges::lower_bound(entries, path, {}, &Entry::path);
    if (it == entries.end() || it->path != path) return std::nullopt;
    return *it;
}

std::expected<tavori_core::Bytes, std::string> unpack(const Entry& entry) {
    tavori_core::Bytes out(entry.unpacked_size);
    std::size_t size = out.size();
    const auto result =
        BrotliDecoderDecompress(entry.stored.size(), entry.stored.data(), &size, out.data());
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != entry.unpacked_size)
        return std::unexpected(fmt::format("asset {}: stored data does not unpack", entry.path));
    return out;
}

std::string_view content_type(std::string_view path) {
    const auto ext = extension(path);
    for (const auto& [known, type] : kContentTypes)
        if (tavori_core::text::iequals_ascii(ext, known)) return type;
    return "application/octet-stream";
}

std::optional<Asset> load(std::string_view path) {
    const auto entry = find(path);
    if (!entry) return std::nullopt;
    auto bytes = unpack(*entry);
    if (!bytes) {
        // Only a broken build gets here; the web view then sees the path as missing.
        tavori_core::log::get("velantrix_tavori_lib::assets").warn("{}", bytes.error());
        return std::nullopt;
    }
    return Asset{std::move(*bytes), content_type(path)};
}

}  // namespace velantrix_tavori_lib::assets
