#pragma once
// What changed between the last pushed fader tree and a new one.
#include <string>
#include <vector>

#include "tavori_core/json.hpp"

namespace tavori_core::ws_api {

// A path "/audio/mixers/0/faders/<node>/<key>" and its new value.
struct Change {
    std::string path;
    json::Json value;
};

// Equal as JSON values of the same kind: an integer never equals a float,
// doubles compare by ==, containers element by element and key by key.
bool same_value(const json::Json& a, const json::Json& b);

// Every key of every node of `tree` (in key order) whose value `last` lacks or
// holds differently; nodes only `last` has produce nothing.
std::vector<Change> tree_changes(const json::Json& last, const json::Json& tree);

// The changes nested by the segments of their paths, later ones winning.
json::Json nested_changes(const std::vector<const Change*>& changes);

}  // namespace tavori_core::ws_api
