#pragma once
// What a client's write of a fader key becomes for the page: a write of
// "fader" in dB arrives as a volume percent, "sel" and "on" unchanged.
#include <optional>
#include <string_view>

#include "tavori_core/json.hpp"

namespace tavori_core::ws_api {

struct Inner;

struct FaderWrite {
    std::string_view key;  // "volume", "sel" or "on"
    json::Json value;
};

// Nothing when the key and payload are not a writable combination, or a level
// lies above the fader top.
std::optional<FaderWrite> map_fader_write(std::string_view key, const json::Json& payload,
                                          const Inner& inner);

}  // namespace tavori_core::ws_api
