// Feeds arbitrary text to the reader of the page's command messages, as the web
// view hands it over: a call, a refusal or an "unreadable" text, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/bridge.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    namespace bridge = velantrix_tavori_lib::shell::bridge;
    (void)bridge::decode_call(text, "00112233445566778899aabbccddeeff");
    // Every answer can be written back, whatever the message held.
    if (const auto call = bridge::decode_call(text, "00112233445566778899aabbccddeeff"))
        (void)bridge::encode_answer(velantrix_tavori_lib::shell::Value(call->args));
    return 0;
}
