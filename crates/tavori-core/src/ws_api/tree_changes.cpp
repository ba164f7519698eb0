/*
 * Finds which members of a fader tree differ from the last pushed tree, and folds such changes
 * back into one nested JSON object. tree_changes walks each object node of the new tree beside the
 * same node of `last`, keeping a member as a Change only when same_value says it differs.
 * nested_changes takes pointers to such Changes and rebuilds the nesting from the slash-separated
 * segments of their paths.
 */
#include "ws_api/tree_changes.hpp"

#include <string_view>

#include "ws_api/fader_path.hpp"

namespace tavori_core::ws_api {

using json::Json;

bool same_value(const Json& a, const Json& b) {
    // Checked before type(): nlohmann keeps signed and unsigned integers as different value types,
    // so 5 read as unsigned would otherwise differ from 5 stored as signed.
    if (a.is_number_integer() && b.is_number_integer()) return a == b;
    // From here on the kinds must match exactly, so 1 and 1.0 differ.
    if (a.type() != b.type()) return false;
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same_value(a[i], b[i])) return false;
        return true;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        // The sizes match and both objects iterate in key order, so walking them together compares
        // key by key.
        for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
            if (ia.key() != ib.key() || !same_value(ia.value(), ib.value())) return false;
        return true;
    }
    // Strings, booleans, null and floats fall through to plain ==.
    return a == b;
}

namespace {

// The members `last` holds under `node`: none unless that is an object.
const Json::object_t& last_members(const Json& last, const std::string& node) {
    // A function-local static lets a reference be returned when there is nothing to look up.
    static const Json::object_t none;
    if (!last.is_object()) return none;
    const auto n = last.find(node);
    if (n == last.end() || !n->is_object()) return none;
    return n->get_ref<const Json::object_t&>();
}

// Both member lists are ordered by key, so they are walked side by side.
void node_changes(const std::string& node, const Json::object_t& members,
                  const Json::object_t& before, std::vector<Change>& changes) {
    auto old = before.begin();
    for (const auto& [key, value] : members) {
        while (old != before.end() && old->first < key) ++old;
        if (old != before.end() && old->first == key && same_value(old->second, value)) continue;
        // For node "3" and key "gain" the path is kFaderPrefix followed by "3/gain".
        changes.push_back({.path = std::string(kFaderPrefix) + node + "/" + key, .value = value});
    }
}

}  // namespace

std::vector<Change> tree_changes(const Json& last, const Json& tree) {
    std::vector<Change> changes;
    for (const auto& [node, values] : tree.items()) {
        // A node whose value is not an object yields no changes.
        if (!values.is_object()) continue;
        node_changes(node, values.get_ref<const Json::object_t&>(), last_members(last, node),
                     changes);
    }
    return changes;
}

Json nested_changes(const std::vector<const Change*>& changes) {
    Json payload = Json::object();
    for (const Change* change : changes) {
        std::string_view rest = change->path;
        // Without this the first segment of "/a/b" would be the empty key.
        if (rest.starts_with('/')) rest.remove_prefix(1);
        Json* at = &payload;
        for (auto slash = rest.find('/'); slash != std::string_view::npos;
             slash = rest.find('/')) {
            Json& next = (*at)[std::string(rest.substr(0, slash))];
            // A non-object met on the way, including a value set by an earlier change, is replaced
            // by an empty object so the walk can go deeper; that value is lost.
            if (!next.is_object()) next = Json::object();
            at = &next;
            rest.remove_prefix(slash + 1);
        }
        (*at)[std::string(rest)] = change->value;
    }
    return payload;
}

}  // namespace tavori_core::ws_api
