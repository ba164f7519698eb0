#pragma once
// The logging facade: one spdlog logger per target, named by module path
// ("tavori_core::http"), writing to a shared set of sinks. Lines go to standard
// error; tests add a capturing sink to read the diagnostics back.
#include <spdlog/logger.h>

#include <memory>
#include <string_view>

namespace tavori_core::log {

// The logger of a target, created on first use and kept for the process.
spdlog::logger& get(std::string_view target);

// Adds or removes a sink that every logger (present and future) writes to.
void add_sink(std::shared_ptr<spdlog::sinks::sink> sink);
void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink);

}  // namespace tavori_core::log
