#pragma once
// The machine serial: "TAVR" and a 24-digit fingerprint of three hardware
// facts (processor name, machine identifier, hardware address), computed once
// per process and then kept. It only names the computer to people and to
// control clients; nothing compares it.
#include <filesystem>
#include <string>
#include <string_view>

namespace tavori_core::machine_info {

// The three facts in hashing order; a fact whose source cannot be read is empty.
struct RawFacts {
    // "model name" of the first processor in /proc/cpuinfo.
    std::string processor_name;
    // The content of /etc/machine-id.
    std::string serial_number;
    // The address of the first physical interface in /sys/class/net, letters in
    // upper case: those on a PCI or platform bus first, then the rest, each by name.
    std::string hardware_address;
};

// Reads the facts below `root` (the file system root; tests give a fake tree).
RawFacts collect_raw(const std::filesystem::path& root = "/");

// The first 24 lower-case hex digits of the SHA-256 of "processor|serial|address".
std::string fingerprint(std::string_view processor_name, std::string_view serial_number,
                        std::string_view hardware_address);

// The serial of this machine, 28 characters. The first call computes it (a
// concurrent first call waits for that one); later calls only read it.
const std::string& hardware_serial();

}  // namespace tavori_core::machine_info
