#pragma once
// Reading a page command's JSON arguments by key. Every failure is the whole
// rejection text: "invalid args `{key}` for command `{command}`: {reason}", where
// the reason is "command {command} missing required key {key}" for a missing key
// and the JSON reader's text for a value of the wrong type or out of range.
#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "tavori_core/json.hpp"
#include "tavori_core/try.hpp"

namespace velantrix_tavori_lib::args {

using Json = nlohmann::json;

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

class CommandArgs;

// One argument of a command as `CommandArgs::read_all` takes it: how its key is
// read (made by the functions of `args::key`).
template <typename T>
struct Arg {
    std::function<std::expected<T, std::string>(const CommandArgs&)> read;
};

class CommandArgs {
  public:
    // `args` is the argument object as the page sent it; a value that is not an
    // object has no keys.
    CommandArgs(std::string_view command, const Json& args) : command_(command), args_(args) {}

    // A required key read the way its type asks (json::read_value): a string, a
    // bool, an integer within the type's range ("u32", "i32" in the error text).
    template <typename T>
    std::expected<T, std::string> value(std::string_view key) const {
        return read<T>(key, tavori_core::json::read_value<T>);
    }
    std::expected<std::string, std::string> text(std::string_view key) const {
        return value<std::string>(key);
    }
    std::expected<std::uint32_t, std::string> u32(std::string_view key) const {
        return value<std::uint32_t>(key);
    }

    // Any JSON value, null included.
    std::expected<Json, std::string> any(std::string_view key) const;
    // A missing key or null reads as false.
    std::expected<bool, std::string> optional_boolean(std::string_view key) const;

    // A required key read by a typed reader whose error text becomes the reason.
    template <typename T>
    std::expected<T, std::string> read(
        std::string_view key,
        const std::function<std::expected<T, std::string>(const Json&)>& reader) const {
        const Json* value = find(key);
        if (value == nullptr) return std::unexpected(missing(key));
        auto read = reader(*value);
        if (!read) return std::unexpected(invalid_args(key, command_, read.error()));
        return read;
    }

    // Every argument of a command at once, read in the order given: the first
    // that cannot be read is the error, and the ones after it are not read.
    template <typename First, typename... Rest>
    std::expected<std::tuple<First, Rest...>, std::string> read_all(
        const Arg<First>& first, const Arg<Rest>&... rest) const {
        auto head = std::tuple<First>(TRY(first.read(*this)));
        if constexpr (sizeof...(Rest) == 0) {
            return head;
        } else {
            return std::tuple_cat(std::move(head), TRY(read_all(rest...)));
        }
    }

    std::string_view command() const { return command_; }

  private:
    const Json* find(std::string_view key) const;
    std::string missing(std::string_view key) const;

    std::string_view command_;
    const Json& args_;
};

// The argument descriptors for `CommandArgs::read_all`; `key` outlives the read
// (the commands name their keys with literals).
namespace key {

template <typename T>
Arg<T> typed(std::string_view key, std::expected<T, std::string> (*reader)(const Json&)) {
    return {[key, reader](const CommandArgs& args) { return args.read<T>(key, reader); }};
}

// A key read the way its type asks, as CommandArgs::value reads it.
template <typename T>
Arg<T> value(std::string_view key) {
    return typed<T>(key, tavori_core::json::read_value<T>);
}

inline Arg<std::string> text(std::string_view key) {
    return value<std::string>(key);
}
inline Arg<bool> boolean(std::string_view key) {
    return value<bool>(key);
}
inline Arg<std::uint32_t> u32(std::string_view key) {
    return value<std::uint32_t>(key);
}
inline Arg<std::uint64_t> u64(std::string_view key) {
    return value<std::uint64_t>(key);
}
inline Arg<std::int32_t> i32(std::string_view key) {
    return value<std::int32_t>(key);
}
Arg<Json> any(std::string_view key);
Arg<bool> optional_boolean(std::string_view key);

}  // namespace key

}  // namespace velantrix_tavori_lib::args
