#pragma once
// The real program under Xvfb (the desktop tests' session: its own display, bus
// and HOME), started as a person starts it, with one card per fake player; the
// fakes run in fake_player_server, a process of its own, so that the figures are
// the program's. What the program uses is read from /proc: its own resident size,
// and its CPU time and resident size together with every process it started
// (WebKit's web and network processes).
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "desktop_session.hpp"
#include "process_table.hpp"

namespace tavori_bench {

// CPU time (user and system) of one process in clock ticks; 0 when it is gone.
inline long cpu_ticks(int pid) {
    const std::string text = stat_fields(pid);
    if (text.empty()) return 0;
    // After the name: state, then fields 4 to 13, then utime and stime (14, 15).
    std::istringstream fields(text);
    std::string field;
    for (int i = 3; i <= 13; ++i) fields >> field;
    long user = 0, system = 0;
    fields >> user >> system;
    return user + system;
}

// The process and every process below it.
inline std::vector<int> family_of(int pid) {
    const auto list = processes();
    std::vector<int> family{pid};
    for (std::size_t at = 0; at < family.size(); ++at)
        for (const auto& p : list)
            if (p.parent == family[at]) family.push_back(p.pid);
    return family;
}

// CPU ticks of each process of a family at one moment.
inline std::map<int, long> family_ticks(int pid) {
    std::map<int, long> ticks;
    for (const int member : family_of(pid)) ticks[member] = cpu_ticks(member);
    return ticks;
}

// Percent of one core used between two readings of a family (a process that
// started between them counts from 0).
inline double core_percent(const std::map<int, long>& before, const std::map<int, long>& after,
                           std::chrono::duration<double> elapsed) {
    long used = 0;
    for (const auto& [pid, ticks] : after) {
        const auto earlier = before.find(pid);
        used += ticks - (earlier != before.end() ? earlier->second : 0);
    }
    return 100.0 * static_cast<double>(used) / static_cast<double>(sysconf(_SC_CLK_TCK)) /
           elapsed.count();
}

inline double family_rss_mib(int pid) {
    long kib = 0;
    for (const int member : family_of(pid)) kib += rss_kib(member);
    return static_cast<double>(kib) / 1024.0;
}

inline double rss_mib(int pid) { return static_cast<double>(rss_kib(pid)) / 1024.0; }

class ProgramWithPlayers {
  public:
    // `players` fakes and as many cards; the first `playing` fakes report that they play.
    ProgramWithPlayers(int players, int playing)
        : fakes_({TAVORI_FAKE_PLAYER_SERVER, std::to_string(players), "0",
                  std::to_string(playing)}) {
        if (!session_.unavailable().empty()) {
            unavailable_ = session_.unavailable();
            return;
        }
        nlohmann::json cards = nlohmann::json::array();
        for (int n = 1; n <= players; ++n) {
            const auto ip = fakes_.read_line();
            if (ip.empty()) {
                unavailable_ = "the fake players did not start";
                return;
            }
            const auto name = "Zone " + std::to_string(n);
            cards.push_back({{"id", "card-" + std::to_string(n)},
                             {"name", name},
                             {"ip", ip},
                             {"zone", name}});
        }
        velantrix_tavori_test::write_file(session_.settings_file(),
                                          nlohmann::json{{"players", cards}}.dump());
        velantrix_tavori_test::X11Client x11(session_.display());
        x11.watch_maps();
        program_ = session_.start_program();
        // The page asks for its window once its start-up has run.
        if (!x11.wait_for_map(program_->pid(), std::chrono::seconds(30)))
            unavailable_ = "the window was not shown: " + program_->output();
    }

    const std::string& unavailable() const { return unavailable_; }
    int pid() const { return program_ ? program_->pid() : 0; }

  private:
    ChildProcess fakes_;
    velantrix_tavori_test::DesktopSession session_;
    std::unique_ptr<velantrix_tavori_test::Process> program_;
    std::string unavailable_;
};

}  // namespace tavori_bench
