// Feeds arbitrary bytes to the reader of a client's WebSocket frames, once
// whole and once cut at split points drawn from the input itself, as the bytes
// would arrive over TCP. Both readings must give the same frames and end the
// same way; a frame never holds more than the message bound.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <string>
#include <vector>

#include "ws_api/frames.hpp"

namespace {

namespace ws_api = tavori_core::ws_api;

struct Reading {
    std::vector<ws_api::Frame> frames;
    bool failed = false;
};

// Appends each piece in turn and takes every complete frame after it.
Reading read_in_pieces(const std::string& bytes, const std::vector<std::size_t>& cuts) {
    Reading reading;
    ws_api::FrameReader reader;
    std::string input;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts.size() && !reading.failed; ++i) {
        const std::size_t to = i < cuts.size() ? cuts[i] : bytes.size();
        input.append(bytes, from, to - from);
        from = to;
        for (;;) {
            auto next = reader.next(input);
            if (!next) {
                reading.failed = true;
                break;
            }
            if (!*next) break;
            if ((*next)->payload.size() > ws_api::kMaxMessageBytes) __builtin_trap();
            reading.frames.push_back(std::move(**next));
        }
    }
    return reading;
}

bool same(const Reading& a, const Reading& b) {
    if (a.failed != b.failed || a.frames.size() != b.frames.size()) return false;
    for (std::size_t i = 0; i < a.frames.size(); ++i)
        if (a.frames[i].kind != b.frames[i].kind || a.frames[i].payload != b.frames[i].payload)
            return false;
    return true;
}

}  // namespace

// The first byte says how many split points follow (each two bytes); the rest
// is what the client sent.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t wanted = data[0] % 16;
    const std::size_t header = 1 + 2 * wanted;
    if (size < header) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data + header), size - header);
    std::vector<std::size_t> cuts;
    for (std::size_t i = 0; i < wanted; ++i) {
        const std::size_t at = (std::size_t{data[1 + 2 * i]} << 8) | data[2 + 2 * i];
        cuts.push_back(bytes.empty() ? 0 : at % (bytes.size() + 1));
    }
    std::sort(cuts.begin(), cuts.end());
    if (!same(read_in_pieces(bytes, {}), read_in_pieces(bytes, cuts))) __builtin_trap();
    return 0;
}
