#pragma once
// The public web roots compiled into the program (DER), generated at build time
// from the Mozilla bundle of Debian's ca-certificates.
#include <cstddef>
#include <span>

namespace tavori_core::http {

struct RootCert {
    const unsigned char* der;
    std::size_t size;
};

std::span<const RootCert> compiled_roots();

}  // namespace tavori_core::http
