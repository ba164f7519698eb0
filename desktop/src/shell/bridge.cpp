/*
 * Builds the page script with this launch's secret, and reads and writes the text that crosses the
 * command channel. An incoming message is scrubbed of lone surrogate escapes, parsed with a depth
 * limit, and then checked for the [secret, command, args] shape. Answers and event payloads are
 * dumped with invalid UTF-8 replaced, so encoding them cannot throw.
 */
#include "bridge.hpp"

#include <fmt/format.h>
#include <sys/random.h>

#include <array>
#include <cstdint>

#include "tavori_core/json.hpp"
#include "tavori_core/try.hpp"

namespace velantrix_tavori_lib::shell::bridge {
namespace {

using Json = nlohmann::json;

// This is the nesting limit given to the parser. A deeper message fails to parse and is answered
// with kUnreadable plus the parser's text.
constexpr std::size_t kMessageDepth = 128;

// `{secret}` is the only value put into the script, and it is hexadecimal.
constexpr std::string_view kPageScript = R"js((() => {{
  'use strict';
  const secret = '{secret}';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.{handler};
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const listeners = new Map();
  let nextListener = 1;
  const invoke = (command, args = {{}}) => {{
    let message;
    try {{
      message = JSON.stringify([secret, String(command), args === undefined ? {{}} : args]);
    }} catch (error) {{
      return Promise.reject(String(error));
    }}
    return post(message).then(
      (raw) => {{
        const answer = JSON.parse(raw);
        if (answer.ok) return answer.value;
        throw answer.error;
      }},
      (error) => {{
        throw (error && error.message) || String(error);
      }},
    );
  }};
  const listen = (event, handler) => {{
    const name = String(event);
    let forEvent = listeners.get(name);
    if (!forEvent) {{
      forEvent = new Map();
      listeners.set(name, forEvent);
    }}
    const id = nextListener++;
    forEvent.set(id, handler);
    return Promise.resolve(() => {{
      forEvent.delete(id);
    }});
  }};
  const deliver = (name, payload) => {{
    const forEvent = listeners.get(name);
    if (!forEvent || forEvent.size === 0) return;
    const value = JSON.parse(payload);
    for (const handler of [...forEvent.values()]) {{
      try {{
        handler(value);
      }} catch (error) {{
        console.error(error);
      }}
    }}
  }};
  Object.defineProperty(window, '__TAVORI_IPC__', {{
    value: Object.freeze({{ invoke, listen, deliver }}),
  }});
}})();
)js";

// The output is compact (indent -1) and keeps non-ASCII as raw UTF-8 (ensure_ascii false). Invalid
// UTF-8 bytes become U+FFFD instead of raising an exception.
std::string dump(const Value& value) {
    return value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The code unit of a \uXXXX escape starting at `at` (the backslash), if there is one.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
    // An escape needs six characters: a backslash, 'u' and four hex digits. The size check comes
    // first, so a short tail is never read past its end.
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    unsigned unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        if (!is_hex(text[i])) return std::nullopt;
        const char c = text[i];
        unit = unit * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return unit;
}

// The high range holds the first unit of a UTF-16 pair, and the low range holds the second.
bool is_high(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string new_secret() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    // getrandom may fill fewer bytes than asked for, or fail, so the loop retries until all 16
    // bytes are set. Failed calls add nothing.
    while (filled < bytes.size()) {
        const auto n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n > 0) filled += static_cast<std::size_t>(n);
    }
    std::string hex;
    // Each byte becomes two lower-case digits, so 16 bytes give 32 characters.
    for (const auto b : bytes) hex += fmt::format("{:02x}", b);
    return hex;
}

std::string page_script(std::string_view secret) {
    // Only {secret} and {handler} are replaced. The doubled braces in kPageScript come out as
    // single literal braces.
    return fmt::format(kPageScript, fmt::arg("secret", secret), fmt::arg("handler", kHandlerName));
}

std::string replace_lone_surrogates(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    for (std::size_t at = 0; at < message.size();) {
        if (message[at] != '\\') {
            out += message[at++];
            continue;
        }
        // Every backslash starts an escape, so "\\u" is never taken for one.
        const auto unit = escaped_unit(message, at);
        if (!unit) {
            out.append(message.substr(at, 2));
            at += 2;
            continue;
        }
        if (is_high(*unit)) {
            // A high unit is kept only when a low escape follows it directly.
            if (const auto next = escaped_unit(message, at + 6); next && is_low(*next)) {
                out.append(message.substr(at, 12));
                at += 12;
                continue;
            }
        }
        if (is_high(*unit) || is_low(*unit))
            out += "\\ufffd";
        else
            out.append(message.substr(at, 6));
        at += 6;
    }
    return out;
}

std::expected<Call, std::string> decode_call(std::string_view message, std::string_view secret) {
    // On a parse failure, TRY returns early with kUnreadable followed by the parser's explanation.
    Value parsed = TRY(tavori_core::with_context(
        tavori_core::json::parse_explained(replace_lone_surrogates(message), kMessageDepth),
        kUnreadable));
    // Every shape or secret failure gets this same text, so the reply does not reveal which check
    // failed.
    const std::unexpected refused(std::string{kRefused});
    if (!parsed.is_array() || parsed.size() != 3) return refused;
    const auto& sent_secret = parsed[0];
    const auto& command = parsed[1];
    if (!sent_secret.is_string() || sent_secret.get_ref<const std::string&>() != secret ||
        !command.is_string())
        return refused;
    // args may be any JSON type; it is moved out of the parsed array rather than copied.
    return Call{command.get<std::string>(), std::move(parsed[2])};
}

std::string encode_answer(const Answer& answer) {
    // The value is written in place rather than copied into a wrapper object.
    if (answer) return R"({"ok":true,"value":)" + dump(*answer) + "}";
    // nlohmann objects keep their keys sorted, so this writes {"error":...,"ok":false}.
    return dump(Value{{"error", answer.error()}, {"ok", false}});
}

std::string encode_payload(const Value& payload) {
    return dump(payload);
}

}  // namespace velantrix_tavori_lib::shell::bridge
