// Feeds arbitrary bytes to didl::parse and xml::first_text. Beyond not crashing:
// an item of a parsed document always has metadata (its stored resMD or its own
// source, which can always be cut from the text it was parsed from), and each
// item writes as JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "tavori_sonos/didl.hpp"
#include "tavori_sonos/xml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& item : tavori_sonos::didl::parse(text)) {
        if (item.metadata.empty()) std::abort();
        const nlohmann::ordered_json json = item;
        (void)json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
    for (const std::string_view name : {"Result", "title", "res", "CurrentVolume"}) {
        (void)tavori_sonos::xml::first_text(text, name);
    }
    return 0;
}
