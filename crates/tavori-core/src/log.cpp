/*
 * Keeps one process-wide registry of named spdlog loggers that all write through a single shared
 * distributing sink, which starts out holding a timestamped stderr sink. get creates a logger at
 * info level the first time a name is asked for and returns that same logger afterwards. add_sink
 * and remove_sink change the shared sink, so they reach every logger, whether it already exists or
 * is made later.
 */
#include "tavori_core/log.hpp"

#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <map>
#include <string>

#include "tavori_core/mutex_protected.hpp"

namespace tavori_core::log {
namespace {

using Loggers = std::map<std::string, spdlog::logger*, std::less<>>;

struct Registry {
    MutexProtected<Loggers> loggers;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks =
        std::make_shared<spdlog::sinks::dist_sink_mt>();

    Registry() {
        auto err = std::make_shared<spdlog::sinks::stderr_sink_mt>();
        err->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] [%n] %v");
        sinks->add_sink(std::move(err));
    }
};

// Never freed: detached threads may still log while the process ends.
Registry& registry() {
    static auto* r = new Registry();
    return *r;
}

}  // namespace

spdlog::logger& get(std::string_view target) {
    Registry& r = registry();
    return *r.loggers.with_locked([&](Loggers& loggers) {
        // The lookup takes the string_view without building a std::string, because the map's
        // comparator is std::less<>.
        if (auto it = loggers.find(target); it != loggers.end()) return it->second;
        // Loggers are heap-allocated and nothing here deletes them, so the reference get returns
        // stays usable, as the registry does.
        auto* logger = new spdlog::logger(std::string(target), r.sinks);
        logger->set_level(spdlog::level::info);
        loggers.emplace(std::string(target), logger);
        return logger;
    });
}

void add_sink(std::shared_ptr<spdlog::sinks::sink> sink) {
    registry().sinks->add_sink(std::move(sink));
}

void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink) {
    registry().sinks->remove_sink(sink);
}

}  // namespace tavori_core::log
