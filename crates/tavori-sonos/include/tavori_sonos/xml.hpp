#pragma once
// Text helpers of the player protocol around XML: reading element text out of
// SOAP answers and DIDL-Lite, percent-encoding, a case-insensitive search and
// the players' h:mm:ss times (SOAP argument values are escaped with
// tavori_core::text::xml_escaped). None fails: bad input gives an empty text,
// false or 0.
#include <cstdint>
#include <string>
#include <string_view>

#include "tavori_sonos/xml/document.hpp"

namespace tavori_sonos::xml {

// The text of the first direct child of `element` with this local name (only
// that child is looked at); empty when there is none.
std::string child_text(const Element& element, std::string_view name);

// Parses `xml` as a whole document and gives the text of the first element in
// document order (the root included) with this local name; empty when the text
// does not parse or no element has that name.
std::string first_text(std::string_view xml, std::string_view name);

// The full Unicode lower-case mapping of a UTF-8 text (root locale).
std::string to_lower(std::string_view text);

// True when the needle is empty or the lower-cased haystack contains the
// lower-cased needle.
bool contains_ci(std::string_view haystack, std::string_view needle);

// Every byte outside A-Z, a-z, 0-9 and "-._~" as "%XX" (upper-case hex).
std::string percent_encode(std::string_view text);

// "h:m:s" or "m:s" (decimal digits only, an empty part reads as 0) in
// milliseconds; 0 for any other form and where the value would not fit.
std::int64_t hms_to_ms(std::string_view text);

}  // namespace tavori_sonos::xml
