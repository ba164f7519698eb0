#pragma once
// Work handed to the GTK main loop from any thread, run there in the order it
// was posted.
#include <functional>

namespace velantrix_tavori_lib::shell::main_loop {

void post(std::function<void()> work);

}  // namespace velantrix_tavori_lib::shell::main_loop
