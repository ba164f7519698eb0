#pragma once
// The "/general" information object of the control API.
#include <string_view>

#include "tavori_core/json.hpp"

namespace tavori_core::ws_api {

struct Inner;

inline constexpr std::string_view kGeneralPath = "/general";
inline constexpr std::string_view kGeneralPrefix = "/general/";

// Built afresh on every read: client count, versions, serial, uptime.
json::Json general_json(Inner& inner);

// Whether the information object has this key.
bool is_general_key(std::string_view key);

}  // namespace tavori_core::ws_api
