// Program entry of velantrix_tavori.
#include "velantrix_tavori_lib/lib.hpp"

int main(int argc, char** argv) {
    return velantrix_tavori_lib::run(argc, argv);
}
