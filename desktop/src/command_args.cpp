#include "velantrix_tavori_lib/command_args.hpp"

#include <fmt/format.h>

#include "tavori_core/json.hpp"

namespace velantrix_tavori_lib::args {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

const Json* CommandArgs::find(std::string_view key) const {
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

std::expected<std::string, std::string> CommandArgs::text(std::string_view key) const {
    return read<std::string>(key, tavori_core::json::read_string);
}

std::expected<bool, std::string> CommandArgs::boolean(std::string_view key) const {
    return read<bool>(key, tavori_core::json::read_bool);
}

std::expected<bool, std::string> CommandArgs::optional_boolean(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr || value->is_null()) return false;
    return read<bool>(key, tavori_core::json::read_bool);
}

std::expected<std::uint32_t, std::string> CommandArgs::u32(std::string_view key) const {
    return read<std::uint32_t>(key, [](const Json& v) {
        return tavori_core::json::read_integer<std::uint32_t>(v, "u32");
    });
}

std::expected<std::uint64_t, std::string> CommandArgs::u64(std::string_view key) const {
    return read<std::uint64_t>(key, [](const Json& v) {
        return tavori_core::json::read_integer<std::uint64_t>(v, "u64");
    });
}

std::expected<std::int32_t, std::string> CommandArgs::i32(std::string_view key) const {
    return read<std::int32_t>(
        key, [](const Json& v) { return tavori_core::json::read_integer<std::int32_t>(v, "i32"); });
}

namespace key {
namespace {

// A descriptor that calls one of CommandArgs' readers with its key.
template <typename T>
Arg<T> member(std::string_view key,
              std::expected<T, std::string> (CommandArgs::*reader)(std::string_view) const) {
    return {[key, reader](const CommandArgs& args) { return (args.*reader)(key); }};
}

}  // namespace

Arg<Json> any(std::string_view key) {
    return member(key, &CommandArgs::any);
}
Arg<std::string> text(std::string_view key) {
    return member(key, &CommandArgs::text);
}
Arg<bool> boolean(std::string_view key) {
    return member(key, &CommandArgs::boolean);
}
Arg<bool> optional_boolean(std::string_view key) {
    return member(key, &CommandArgs::optional_boolean);
}
Arg<std::uint32_t> u32(std::string_view key) {
    return member(key, &CommandArgs::u32);
}
Arg<std::uint64_t> u64(std::string_view key) {
    return member(key, &CommandArgs::u64);
}
Arg<std::int32_t> i32(std::string_view key) {
    return member(key, &CommandArgs::i32);
}

}  // namespace key

}  // namespace velantrix_tavori_lib::args
