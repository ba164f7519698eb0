// Program entry. The desktop window is not built yet: the program checks its
// description and says that the window is still to come.
#include <cstdio>

#include "velantrix_tavori_lib/lib.hpp"

int main() {
    const auto context = velantrix_tavori_lib::build_app_context();
    if (!context) {
        std::fprintf(stderr, "error while building the generated application context: %s\n",
                     context.error().c_str());
        return 101;
    }
    std::fputs("velantrix_tavori: the desktop window is not part of this build yet\n", stderr);
    return 0;
}
