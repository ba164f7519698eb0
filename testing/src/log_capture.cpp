/*
 * Collects every log record passed to the shared logging setup while a LogCapture lives, so tests
 * can assert on what was logged. The constructor adds a Sink through tavori_core::log and the
 * destructor removes it; lines, has and of all work on a copy taken under the sink's lock.
 */
#include "tavori_testing/log_capture.hpp"

#include <spdlog/sinks/base_sink.h>

#include <mutex>

#include "tavori_core/log.hpp"

namespace tavori_testing {

class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
  public:
    std::vector<LogLine> snapshot() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  protected:
    // spdlog's base_sink calls this with mutex_ already held, the same mutex that snapshot takes,
    // so appends and copies never interleave.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        lines_.push_back({msg.level, std::string(msg.logger_name.begin(), msg.logger_name.end()),
                          std::string(msg.payload.begin(), msg.payload.end())});
    }
    void flush_() override {}

  private:
    std::vector<LogLine> lines_;
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) {
    tavori_core::log::add_sink(sink_);
}

LogCapture::~LogCapture() {
    tavori_core::log::remove_sink(sink_);
}

std::vector<LogLine> LogCapture::lines() const {
    return sink_->snapshot();
}

bool LogCapture::has(spdlog::level::level_enum level, std::string_view target,
                     std::string_view message) const {
    for (const auto& line : lines())
        if (line.level == level && line.target == target && line.message == message) return true;
    return false;
}

std::vector<LogLine> LogCapture::of(std::string_view target) const {
    std::vector<LogLine> out;
    // lines() returns a fresh copy, so moving its elements out leaves the sink untouched.
    for (auto& line : lines())
        if (line.target == target) out.push_back(std::move(line));
    return out;
}

}  // namespace tavori_testing
