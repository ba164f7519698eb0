// Cover art: from a snapshot's art key to an address, and to a data URI.
#include <fmt/format.h>

#include "tavori_core/http.hpp"
#include "tavori_core/text.hpp"
#include "tavori_sonos/device.hpp"
#include "tavori_sonos/xml.hpp"

namespace tavori_sonos::device {
namespace {

using namespace std::chrono_literals;

// A track without art has its own URI as art key, which may be a live stream:
// its answer is refused at the head, and no picture is read beyond this size.
constexpr std::size_t kArtworkCap = 16u << 20;
constexpr std::chrono::milliseconds kArtworkReadTimeout = 8s;
// A picture that drips in is given up once this much time has passed.
constexpr std::chrono::milliseconds kArtworkDeadline =
    tavori_core::http::deadline_for(kArtworkReadTimeout);

std::string content_type(const tavori_core::http::Response& response) {
    return response.header("content-type").value_or("application/octet-stream");
}

bool is_image_type(std::string_view type) {
    return type.size() >= 6 && type.starts_with("image/");
}

}  // namespace

std::string artwork_url(std::string_view address, std::string_view art_key) {
    if (art_key.empty()) return {};
    if (art_key.starts_with("http")) return std::string(art_key);
    if (art_key.starts_with("/")) return fmt::format("http://{}:1400{}", address, art_key);
    return fmt::format("http://{}:1400/getaa?u={}", address, xml::percent_encode(art_key));
}

std::optional<std::string> artwork_data_uri(std::string_view address, std::string_view art_key) {
    const std::string url = artwork_url(address, art_key);
    if (url.empty()) return std::nullopt;
    const tavori_core::http::HeadScreen wanted = [](const tavori_core::http::Response& head) {
        return head.status >= 200 && head.status <= 299 && is_image_type(content_type(head));
    };
    const auto response = tavori_core::http::get_screened(
        url, {.read_timeout = kArtworkReadTimeout, .deadline = kArtworkDeadline, .cap = kArtworkCap},
        wanted);
    if (!response || response->status < 200 || response->status > 299 || response->body.empty())
        return std::nullopt;
    const std::string type = content_type(*response);
    if (!is_image_type(type)) return std::nullopt;
    const std::string media_type(
        tavori_core::text::trim(std::string_view(type).substr(0, type.find(';'))));
    return fmt::format("data:{};base64,{}", media_type, tavori_core::text::base64(response->body));
}

}  // namespace tavori_sonos::device
