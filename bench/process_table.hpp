#pragma once
// What the benchmarks read of processes under /proc: each one's parent, process
// group and program name, and its resident size and peak.
#include <dirent.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tavori_bench {

struct ProcessInfo {
    int pid;
    int parent;
    int group;
    std::string exe;
};

// A field of /proc/<pid>/status in KiB ("VmRSS:", "VmHWM:"); 0 when it cannot be read.
inline long status_kib(int pid, std::string_view field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field)) return std::stol(line.substr(field.size()));
    return 0;
}

// VmRSS of one process in KiB; 0 when it is gone.
inline long rss_kib(int pid) { return status_kib(pid, "VmRSS:"); }

// Sets the process's peak resident size (VmHWM) back to what is resident now.
inline void reset_peak(int pid) {
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

// The fields of /proc/<pid>/stat after the program's name, from the state on
// (the name in parentheses may hold spaces); empty when the process is gone.
inline std::string stat_fields(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    return close == std::string::npos ? std::string() : text.substr(close + 2);
}

// Every process that could be read; one that ends meanwhile is left out.
inline std::vector<ProcessInfo> processes() {
    std::vector<ProcessInfo> list;
    DIR* proc = opendir("/proc");
    while (auto* entry = proc != nullptr ? readdir(proc) : nullptr) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        const std::string text = stat_fields(pid);
        if (text.empty()) continue;
        std::istringstream fields(text);
        std::string state;
        int parent = 0, group = 0;
        fields >> state >> parent >> group;
        std::error_code error;
        const auto exe =
            std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
        list.push_back({pid, parent, group, error ? std::string() : exe.filename().string()});
    }
    if (proc != nullptr) closedir(proc);
    return list;
}

}  // namespace tavori_bench
