// Program entry. The desktop window is not built yet: the program says so and ends.
#include <cstdio>

int main() {
    std::fputs("velantrix_tavori: the desktop window is not part of this build yet\n", stderr);
    return 0;
}
