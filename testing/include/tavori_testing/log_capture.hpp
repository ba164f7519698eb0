#pragma once
// Captures the diagnostics logged while it lives, so a test can assert that a
// line was (or was not) written.
#include <spdlog/common.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavori_testing {

struct LogLine {
    spdlog::level::level_enum level;
    std::string target;
    std::string message;
};

class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> lines() const;
    // True when a line of this level and target has exactly this message.
    bool has(spdlog::level::level_enum level, std::string_view target,
             std::string_view message) const;
    // Lines whose target is the given one.
    std::vector<LogLine> of(std::string_view target) const;

    class Sink;

  private:
    std::shared_ptr<Sink> sink_;
};

}  // namespace tavori_testing
