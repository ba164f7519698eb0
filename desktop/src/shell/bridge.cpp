#include "bridge.hpp"

#include <fmt/format.h>
#include <sys/random.h>

#include <array>
#include <cstdint>

#include "tavori_core/json.hpp"

namespace velantrix_tavori_lib::shell::bridge {
namespace {

using Json = nlohmann::json;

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

std::string dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string new_secret() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const auto n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n > 0) filled += static_cast<std::size_t>(n);
    }
    std::string hex;
    for (const auto b : bytes) hex += fmt::format("{:02x}", b);
    return hex;
}

std::string page_script(std::string_view secret) {
    return fmt::format(kPageScript, fmt::arg("secret", secret), fmt::arg("handler", kHandlerName));
}

std::optional<Call> decode_call(std::string_view message, std::string_view secret) {
    const auto parsed = tavori_core::json::parse_limited(message, kMessageDepth);
    if (!parsed || !parsed->is_array() || parsed->size() != 3) return std::nullopt;
    const auto& sent_secret = (*parsed)[0];
    const auto& command = (*parsed)[1];
    if (!sent_secret.is_string() || sent_secret.get_ref<const std::string&>() != secret ||
        !command.is_string())
        return std::nullopt;
    return Call{command.get<std::string>(), (*parsed)[2]};
}

std::string encode_answer(const Answer& answer) {
    if (answer) return dump(Json{{"ok", true}, {"value", *answer}});
    return dump(Json{{"ok", false}, {"error", answer.error()}});
}

std::string encode_payload(const nlohmann::json& payload) {
    return dump(payload);
}

}  // namespace velantrix_tavori_lib::shell::bridge
