#pragma once
// The page's command channel and event road, without the web view: the script
// given to the app's top-level page, and the messages that cross the channel.
// The script holds a secret made for this launch; a message without it (from a
// frame, or a page of another origin) is refused. Answers and event payloads
// travel as JSON text handed over as data, never spliced into script text.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "velantrix_tavori_lib/shell/responder.hpp"

namespace velantrix_tavori_lib::shell::bridge {

// The name of the script message handler (window.webkit.messageHandlers.<name>).
inline constexpr std::string_view kHandlerName = "tavori";

// The answer text to a message that did not come from the app's page.
inline constexpr std::string_view kRefused = "command refused: not the application's page";

// 128 random bits as 32 lower-case hexadecimal characters.
std::string new_secret();

// The script injected into the top frame of the app's page: it defines
// window.__TAVORI_IPC__ with invoke(command, args) -> Promise of the answer
// (rejected with the error text) and listen(event, handler) -> Promise of an
// unlisten function; deliver(name, payloadJson) is the shell's entry for events.
std::string page_script(std::string_view secret);

// The function body the shell runs in the page to hand over one event; it takes
// the variables `name` and `payload` (the payload's JSON text).
inline constexpr std::string_view kDeliverBody =
    "if (window.__TAVORI_IPC__) window.__TAVORI_IPC__.deliver(name, payload);";

struct Call {
    std::string command;
    nlohmann::json args;
};

// The text a message gets that is not JSON (or nests too deep), with the reader's text.
inline constexpr std::string_view kUnreadable = "unreadable command message: ";

// A message as the page script sends it: the JSON text [secret, command, args].
// Lone UTF-16 surrogates, which JSON.stringify writes for broken strings, read as
// U+FFFD. Text that still cannot be read gives kUnreadable and the reader's text;
// any other shape, or another secret, gives kRefused.
std::expected<Call, std::string> decode_call(std::string_view message, std::string_view secret);

// The message with every \u escape of a lone surrogate replaced by \ufffd.
std::string replace_lone_surrogates(std::string_view message);

// {"ok": true, "value": v} or {"ok": false, "error": text}. Invalid UTF-8 in a
// text is written as U+FFFD, so no answer ever fails to encode.
std::string encode_answer(const Answer& answer);

// The event payload's JSON text, invalid UTF-8 written as U+FFFD.
std::string encode_payload(const Value& payload);

}  // namespace velantrix_tavori_lib::shell::bridge
