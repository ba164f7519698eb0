#include "http/answer_framing.hpp"

#include <algorithm>

#include "http/answer_rules.hpp"
#include "tavori_core/text.hpp"

namespace tavori_core::http {

namespace {

// A 204 (No Content) or 304 (Not Modified) answer ends at its head.
bool has_no_body(std::uint16_t status) { return status == 204 || status == 304; }

// A 1xx head (100 Continue, 103 Early Hints) ends at its empty line and comes
// before the answer itself.
bool is_interim(std::uint16_t status) { return status >= 100 && status <= 199; }

// This client never asks for an upgrade, so a switch of protocols is no answer to it.
constexpr std::uint16_t kSwitchingProtocols = 101;

}  // namespace

std::expected<AnswerFraming::Progress, Cause> AnswerFraming::advance(Bytes& received) {
    if (complete_) return Progress::Complete;
    if (!head_) {
        const auto progress = read_head(received);
        if (!progress || !head_) return progress;
    }
    switch (body_) {
        case Body::Undeclared: return Progress::More;
        case Body::Length: return follow_length(received);
        case Body::Chunked: return follow_chunks(received);
    }
    return Progress::More;
}

std::expected<AnswerFraming::Progress, Cause> AnswerFraming::read_head(Bytes& received) {
    const std::string_view all = text::as_chars(received);
    Response head;
    std::size_t head_end = 0;
    for (;;) {
        head_end = all.find(kHeadEnd, searched_);
        if (head_end == std::string_view::npos) {
            // The empty line may start in the last bytes and end in the next read.
            searched_ = std::max(head_start_, received.size() < kHeadEnd.size()
                                                  ? 0
                                                  : received.size() - (kHeadEnd.size() - 1));
            return Progress::More;
        }
        head.head = text::utf8_lossy(all.substr(head_start_, head_end - head_start_));
        const auto status = status_of(head.head);
        if (!status || *status == kSwitchingProtocols) return std::unexpected(Cause::Malformed);
        head.status = *status;
        if (!is_interim(head.status)) break;
        // Its bytes stay in `received`, so they count toward the cap.
        head_start_ = searched_ = head_end + kHeadEnd.size();
    }
    body_start_ = head_end + kHeadEnd.size();
    if (has_no_body(head.status)) {
        // Read as an empty declared body, whatever the head declares: a length
        // there is the size of the body the answer stands for, never sent.
        body_ = Body::Length;
        end_ = body_start_;
    } else if (is_chunked(head.head)) {
        body_ = Body::Chunked;
        chunked_.emplace(body_start_);
    } else {
        const auto declared = declared_length(head.head);
        if (!declared) return std::unexpected(declared.error());
        if (*declared) {
            if (!fits_within(body_start_, **declared, cap_))
                return std::unexpected(Cause::TooLarge);
            body_ = Body::Length;
            end_ = body_start_ + static_cast<std::size_t>(**declared);
        }
    }
    head_ = std::move(head);
    return Progress::More;
}

std::expected<AnswerFraming::Progress, Cause> AnswerFraming::follow_length(Bytes& received) {
    if (received.size() < end_) return Progress::More;
    received.resize(end_);
    complete_ = true;
    return Progress::Complete;
}

std::expected<AnswerFraming::Progress, Cause> AnswerFraming::follow_chunks(Bytes& received) {
    switch (chunked_->follow(received, cap_)) {
        case ChunkedBody::Step::More: return Progress::More;
        case ChunkedBody::Step::Final:
            complete_ = true;
            return Progress::Complete;
        case ChunkedBody::Step::BadSizeLine: return std::unexpected(Cause::ShortBody);
        case ChunkedBody::Step::TooLarge: return std::unexpected(Cause::TooLarge);
    }
    return Progress::More;
}

std::expected<Response, Cause> AnswerFraming::finish(Bytes received) && {
    if (!head_) return std::unexpected(Cause::Malformed);
    Response response = std::move(*head_);
    // The body takes over the received buffer: no second copy of up to 128 MiB.
    switch (body_) {
        case Body::Chunked:
            chunked_->finish(received);
            if (!complete_) return std::unexpected(Cause::ShortBody);
            break;
        case Body::Length:
            if (received.size() < end_) return std::unexpected(Cause::ShortBody);
            received.resize(end_);
            [[fallthrough]];
        case Body::Undeclared:
            received.erase(received.begin(),
                           received.begin() + static_cast<std::ptrdiff_t>(body_start_));
            break;
    }
    response.body = std::move(received);
    return response;
}

}  // namespace tavori_core::http
