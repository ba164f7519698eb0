// Feeds arbitrary bytes to the answer parser (head, status, header lookup,
// declared lengths, chunked bodies) and to the chunked decoder on its own. The
// same answer is also read as it would arrive, in reads whose size the first
// input byte picks: that reader must come to exactly the parser's result,
// whether the answer declares its length, is chunked or ends with the stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <span>

#include "http/answer_framing.hpp"
#include "http/whole_answer.hpp"
#include "tavori_core/http.hpp"
#include "tavori_core/log.hpp"

namespace {

using tavori_core::Bytes;
using tavori_core::http::AnswerFraming;
using tavori_core::http::Cause;
using tavori_core::http::Response;

std::expected<Response, Cause> read_in_pieces(std::span<const std::uint8_t> answer,
                                              std::size_t piece) {
    AnswerFraming framing(std::numeric_limits<std::size_t>::max());
    Bytes received;
    for (std::size_t at = 0; at < answer.size(); at += piece) {
        const auto part = answer.subspan(at, std::min(piece, answer.size() - at));
        received.insert(received.end(), part.begin(), part.end());
        const auto progress = framing.advance(received);
        if (!progress) return std::unexpected(progress.error());
        if (*progress == AnswerFraming::Progress::Complete) break;
    }
    return std::move(framing).finish(std::move(received));
}

bool same(const std::expected<Response, Cause>& a, const std::expected<Response, Cause>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return a.error() == b.error();
    return a->status == b->status && a->head == b->head && a->body == b->body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        tavori_core::log::get("tavori_core::http").set_level(spdlog::level::off);
        return true;
    }();
    (void)quiet;
    if (size == 0) return 0;
    const std::size_t piece = std::size_t{data[0]} + 1;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    const auto whole = tavori_core::http::parse_response(Bytes(bytes.begin(), bytes.end()));
    if (whole) {
        (void)whole->header("content-type");
        (void)whole->header("Transfer-Encoding");
    }
    if (!same(whole, read_in_pieces(bytes, piece))) __builtin_trap();
    (void)tavori_core::http::decode_chunked(bytes);
    return 0;
}
