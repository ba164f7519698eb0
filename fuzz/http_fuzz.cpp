// Feeds arbitrary bytes to the answer parser (head, status, header lookup,
// chunked bodies) and to the chunked decoder on its own.
#include <cstddef>
#include <cstdint>
#include <span>

#include "tavori_core/http.hpp"
#include "tavori_core/log.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        tavori_core::log::get("tavori_core::http").set_level(spdlog::level::off);
        return true;
    }();
    (void)quiet;
    const std::span<const std::uint8_t> bytes(data, size);
    if (const auto response =
            tavori_core::http::parse_response(tavori_core::Bytes(bytes.begin(), bytes.end()))) {
        (void)response->header("content-type");
        (void)response->header("Transfer-Encoding");
    }
    (void)tavori_core::http::decode_chunked(bytes);
    return 0;
}
