#pragma once
// The table that embed_assets generates from the page's build output.
#include <span>

#include "velantrix_tavori_lib/assets.hpp"

namespace velantrix_tavori_lib::assets {

// Sorted by path in byte order.
std::span<const Entry> compiled_table();

}  // namespace velantrix_tavori_lib::assets
