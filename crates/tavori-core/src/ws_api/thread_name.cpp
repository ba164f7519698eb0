/*
 * Names the calling thread, keeping only its first 15 bytes.
 */
#include "ws_api/thread_name.hpp"

#include <pthread.h>

#include <string>

namespace tavori_core::ws_api {

namespace {
constexpr std::size_t kLinuxNameBytes = 15;
}

void name_this_thread(std::string_view name) {
    const std::string fitted(name.substr(0, kLinuxNameBytes));
    (void)pthread_setname_np(pthread_self(), fitted.c_str());
}

}  // namespace tavori_core::ws_api
