// Feeds arbitrary bytes to the datagram grammar: an accepted command names a
// card from 1 to 99, and white space around it never changes what it says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tavori_core/udp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto command = tavori_core::udp::parse_command(text);
    if (!command) return 0;
    if (command->second < 1 || command->second > 99) std::abort();
    const std::string padded = " \t" + std::string(text) + "\r\n";
    if (tavori_core::udp::parse_command(padded) != command) std::abort();
    (void)tavori_core::udp::action_of(command->first);
    return 0;
}
