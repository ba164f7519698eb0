#pragma once
#include <string_view>

namespace tavori_core::ws_api {

// Names the calling thread. Linux holds 15 bytes of a name: the longest prefix
// that fits is set. A failure to name is ignored; it never stops the thread.
void name_this_thread(std::string_view name);

}  // namespace tavori_core::ws_api
