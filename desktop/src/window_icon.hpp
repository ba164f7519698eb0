#pragma once
// The default window icon that embed_icon decodes from icons/32x32.png.
#include "velantrix_tavori_lib/manifest.hpp"

namespace velantrix_tavori_lib::manifest {

WindowIcon compiled_window_icon();

}  // namespace velantrix_tavori_lib::manifest
