/*
 * Reads a command's named arguments from its JSON value, and words every failure as one text:
 * "invalid args `key` for command `name`: reason". The `key` functions pair a reader with its key,
 * so a table can read arguments later against any CommandArgs.
 */
#include "velantrix_tavori_lib/command_args.hpp"

#include <fmt/format.h>

#include "tavori_core/json.hpp"

namespace velantrix_tavori_lib::args {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

const Json* CommandArgs::find(std::string_view key) const {
    // Arguments that are not an object, such as null or an array, have no keys, so every key reads
    // as absent.
    if (!args_.is_object()) return nullptr;
    const auto it = args_.find(key);
    return it == args_.end() ? nullptr : &*it;
}

std::string CommandArgs::missing(std::string_view key) const {
    return invalid_args(key, command_,
                        fmt::format("command {} missing required key {}", command_, key));
}

std::expected<Json, std::string> CommandArgs::any(std::string_view key) const {
    return read<Json>(key, [](const Json& v) -> std::expected<Json, std::string> { return v; });
}

std::expected<bool, std::string> CommandArgs::optional_boolean(std::string_view key) const {
    const Json* found = find(key);
    // A missing or null key reads as false; any other value is read by value<bool>, whose error is
    // the answer.
    if (found == nullptr || found->is_null()) return false;
    return value<bool>(key);
}

namespace key {
namespace {

// A descriptor that calls one of CommandArgs' readers with its key.
template <typename T>
Arg<T> member(std::string_view key,
              std::expected<T, std::string> (CommandArgs::*reader)(std::string_view) const) {
    // The lambda copies the key as a view, so the text it points to must outlive the descriptor.
    return {[key, reader](const CommandArgs& args) { return (args.*reader)(key); }};
}

}  // namespace

Arg<Json> any(std::string_view key) {
    return member(key, &CommandArgs::any);
}
Arg<bool> optional_boolean(std::string_view key) {
    return member(key, &CommandArgs::optional_boolean);
}

}  // namespace key

}  // namespace velantrix_tavori_lib::args
