#pragma once
// How the web view draws its page. WebKit composites the page through OpenGL on
// the graphics device EGL offers it. Where the only device is Mesa's software
// one (a machine without a graphics driver: a virtual machine, a remote desktop),
// that compositing runs on the CPU over the whole view at every change, several
// times what drawing only the changed parts costs, and its buffers hold over
// 100 MB more; there the view draws without it. Beside a graphics processor
// WebKit's own policy stands.
#include <string>
#include <string_view>
#include <vector>

// WebKit's own name, so that what reads the device list needs none of its headers.
typedef struct _WebKitWebView WebKitWebView;

namespace velantrix_tavori_lib::shell::rendering {

// Whether every device, given by its EGL extension list, renders on the CPU
// (true for no device at all: nothing can composite on a graphics processor).
bool only_software_devices(const std::vector<std::string>& device_extensions);

// Sets the view's acceleration policy from the devices EGL offers. Before the view loads.
void choose_acceleration(WebKitWebView* view);

}  // namespace velantrix_tavori_lib::shell::rendering
