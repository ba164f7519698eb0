// Reads arbitrary text as outside JSON with a small nesting limit, and checks
// the linear reader against the JSON library's own callback parser (quadratic on
// long flat arrays, so fed short texts only): both must accept the same texts
// with the same value, and refuse the others with the same error text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tavori_core/json.hpp"
#include "tavori_core/text.hpp"

namespace {

using tavori_core::json::Json;

constexpr std::size_t kMaxDepth = 8;
constexpr std::size_t kMaxText = 4096;

struct TooDeep {};

std::expected<Json, std::string> reference(std::string_view text) {
    const auto limit = [](int depth, Json::parse_event_t event, Json&) {
        const bool opens =
            event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (opens && static_cast<std::size_t>(depth) >= kMaxDepth) throw TooDeep{};
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), limit);
    } catch (const Json::exception& e) {
        std::string_view message = e.what();
        if (const auto end = message.find("] "); message.starts_with('[') && end != message.npos)
            message.remove_prefix(end + 2);
        return std::unexpected(tavori_core::text::utf8_lossy(message));
    } catch (const TooDeep&) {
        return std::unexpected("nested deeper than " + std::to_string(kMaxDepth) + " levels");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxText) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto read = tavori_core::json::parse_explained(text, kMaxDepth);
    const auto expected = reference(text);
    if (read.has_value() != expected.has_value()) std::abort();
    if (read ? *read != *expected : read.error() != expected.error()) std::abort();
    if (tavori_core::json::parse_limited(text, kMaxDepth).has_value() != read.has_value())
        std::abort();
    return 0;
}
