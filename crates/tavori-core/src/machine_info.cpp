#include "tavori_core/machine_info.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <fstream>
#include <optional>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "tavori_core/http.hpp"
#include "tavori_core/text.hpp"

namespace tavori_core::machine_info {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSerialPrefix = "TAVR";
constexpr std::size_t kFingerprintDigits = 24;
// The facts are one short line each; a longer file is cut there.
constexpr std::size_t kMaxFactBytes = 4096;

// A fact as its tool would print it: valid UTF-8, no surrounding white space.
std::string clean(std::string_view raw) {
    return std::string(text::trim(text::utf8_lossy(raw)));
}

std::optional<std::string> read_head(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string content(kMaxFactBytes, '\0');
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    content.resize(static_cast<std::size_t>(in.gcount()));
    return content;
}

// The value of the first "model name\t: ..." line.
std::string processor_name(const fs::path& root) {
    std::ifstream in(root / "proc/cpuinfo", std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        if (text::trim(std::string_view(line).substr(0, colon)) != "model name") continue;
        return clean(std::string_view(line).substr(colon + 1));
    }
    return {};
}

std::string machine_id(const fs::path& root) {
    return clean(read_head(root / "etc/machine-id").value_or(""));
}

// Buses of the machine's own network hardware; an adapter on any other bus
// (USB above all) comes and goes, and must not change the serial while plugged in.
constexpr std::array<std::string_view, 2> kBuiltInBuses = {"pci", "platform"};

bool on_built_in_bus(const fs::path& interface) {
    std::error_code error;
    const fs::path bus = fs::read_symlink(interface / "device" / "subsystem", error);
    if (error) return false;
    return std::ranges::find(kBuiltInBuses, bus.filename().string()) != kBuiltInBuses.end();
}

// Physical interfaces are the ones backed by a device; loopback, bridges,
// tunnels and virtual pairs have none. Those on a PCI or platform bus come
// first, then the rest, each by name, so "first" is stable.
std::string first_physical_address(const fs::path& root) {
    std::error_code error;
    std::vector<std::pair<bool, fs::path>> physical;  // (not built in, path)
    for (const auto& entry : fs::directory_iterator(root / "sys/class/net", error))
        if (fs::exists(entry.path() / "device", error))
            physical.emplace_back(!on_built_in_bus(entry.path()), entry.path());
    if (physical.empty()) return {};
    std::sort(physical.begin(), physical.end());
    return text::ascii_upper(clean(read_head(physical.front().second / "address").value_or("")));
}

std::string compute_serial() {
    const RawFacts facts = collect_raw();
    return std::string(kSerialPrefix) +
           fingerprint(facts.processor_name, facts.serial_number, facts.hardware_address);
}

}  // namespace

RawFacts collect_raw(const fs::path& root) {
    return {
        .processor_name = processor_name(root),
        .serial_number = machine_id(root),
        .hardware_address = first_physical_address(root),
    };
}

std::string fingerprint(std::string_view processor_name, std::string_view serial_number,
                        std::string_view hardware_address) {
    std::string joined;
    joined.append(processor_name).append("|").append(serial_number).append("|").append(
        hardware_address);
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(joined.data()), joined.size());
    return http::sha256_hex(bytes).substr(0, kFingerprintDigits);
}

const std::string& hardware_serial() {
    // Initialised once, thread-safe; later reads take no lock. Never freed, so
    // detached threads can still read it while the process ends.
    static const std::string* serial = new std::string(compute_serial());
    return *serial;
}

}  // namespace tavori_core::machine_info
