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

namespace velantrix_tavori_lib::args {

using Json = nlohmann::json;

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

class CommandArgs {
  public:
    // `args` is the argument object as the page sent it; a value that is not an
    // object has no keys.
    CommandArgs(std::string_view command, const Json& args) : command_(command), args_(args) {}

    // Any JSON value, null included.
    std::expected<Json, std::string> any(std::string_view key) const;
    std::expected<std::string, std::string> text(std::string_view key) const;
    std::expected<bool, std::string> boolean(std::string_view key) const;
    // A missing key or null reads as false.
    std::expected<bool, std::string> optional_boolean(std::string_view key) const;
    std::expected<std::uint32_t, std::string> u32(std::string_view key) const;
    std::expected<std::uint64_t, std::string> u64(std::string_view key) const;
    std::expected<std::int32_t, std::string> i32(std::string_view key) const;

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

    std::string_view command() const { return command_; }

  private:
    const Json* find(std::string_view key) const;
    std::string missing(std::string_view key) const;

    std::string_view command_;
    const Json& args_;
};

}  // namespace velantrix_tavori_lib::args
