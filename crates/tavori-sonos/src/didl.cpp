/*
 * Turns DIDL-Lite XML text into Item records and turns Items into JSON. parse takes the root's
 * item and container children in document order and hands each one, with the full source text, to
 * item_from. item_from walks the element's children once, taking the first res and the first of
 * each named text field. When an element has no resMD, item_from rebuilds the metadata by cutting
 * the element's own bytes out of the source and wrapping them in kDidlHeader and kDidlFooter.
 */
#include "tavori_sonos/didl.hpp"

#include <nlohmann/json.hpp>

#include "tavori_core/text.hpp"
#include "tavori_sonos/xml.hpp"

namespace tavori_sonos::didl {
namespace {

static_assert(kDidlHeader.size() == 216);

struct TextField {
    std::string_view name;
    // Pointer to the Item string member that receives the element's text.
    std::string Item::*field;
};

// The child elements read as plain text; "resMD" is the metadata a player stores
// with a favourite.
constexpr TextField kTextFields[] = {
    {"class", &Item::upnpClass},         {"title", &Item::title},
    {"creator", &Item::artist},          {"album", &Item::album},
    {"albumArtURI", &Item::albumArtUri}, {"resMD", &Item::metadata},
};

// A byte of the form 10xxxxxx continues a UTF-8 sequence, so cutting there would split a
// character. For example, 0xA9 & 0xC0 is 0x80, which is not a boundary; the end of the text always
// is one.
bool on_character_boundary(std::string_view text, std::size_t at) {
    return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// The element's own source, exactly as written, wrapped into a document.
std::string rebuilt_metadata(const xml::Element& element, std::string_view source) {
    const std::size_t begin = element.source_begin();
    const std::size_t end = element.source_end();
    // Offsets outside the source, or inside a character, give empty metadata instead of a broken
    // slice.
    if (begin > end || end > source.size() || !on_character_boundary(source, begin) ||
        !on_character_boundary(source, end)) {
        return {};
    }
    std::string metadata;
    metadata.reserve(kDidlHeader.size() + (end - begin) + kDidlFooter.size());
    metadata += kDidlHeader;
    metadata += source.substr(begin, end - begin);
    metadata += kDidlFooter;
    return metadata;
}

}  // namespace

std::vector<Item> parse(std::string_view text) {
    // Blank or unparsable text gives no items rather than an error.
    if (tavori_core::text::trim(text).empty()) return {};
    const auto document = xml::Document::parse(text);
    if (!document) return {};
    std::vector<Item> items;
    for (const xml::Element child : document->root().children()) {
        // Other root children are skipped, and containers are kept in document order alongside
        // items.
        if (child.name() == "item" || child.name() == "container") {
            items.push_back(item_from(child, text));
        }
    }
    return items;
}

Item item_from(const xml::Element& element, std::string_view source) {
    Item item;
    item.id = element.attribute("id").value_or("");
    // One walk over the children, taking the first of each name, as
    // xml::child_text would for each field.
    unsigned seen = 0;
    // Only the first res sets uri and duration; later ones are skipped.
    bool seen_res = false;
    for (const xml::Element child : element.children()) {
        const std::string_view name = child.name();
        if (name == "res") {
            if (seen_res) continue;
            seen_res = true;
            item.uri = child.text();
            item.durationMs = xml::hms_to_ms(child.attribute("duration").value_or(""));
            continue;
        }
        for (unsigned i = 0; i < std::size(kTextFields); ++i) {
            if (name != kTextFields[i].name) continue;
            // Bit i of seen marks kTextFields[i] as already filled, so later elements of the same
            // name are ignored.
            if (!(seen & (1u << i))) item.*kTextFields[i].field = child.text();
            seen |= 1u << i;
            break;
        }
    }
    // Metadata is rebuilt only when no resMD element supplied it.
    if (item.metadata.empty()) item.metadata = rebuilt_metadata(element, source);
    // isContainer follows the class text, not whether the element was named container.
    item.isContainer = item.upnpClass.find("container") != std::string::npos;
    return item;
}

void to_json(nlohmann::ordered_json& json, const Item& item) {
    json = nlohmann::ordered_json{
        {"id", item.id},
        {"title", item.title},
        {"artist", item.artist},
        {"album", item.album},
        {"upnpClass", item.upnpClass},
        {"albumArtUri", item.albumArtUri},
        {"uri", item.uri},
        {"durationMs", item.durationMs},
        {"metadata", item.metadata},
        {"isContainer", item.isContainer},
    };
}

}  // namespace tavori_sonos::didl
