#pragma once
// What the zone commands ("sonos_...", in the dispatcher's table) run on: the
// status sink that carries player status to the page as "sonos://status", and
// the blocking pool their network work runs on, so that a slow or dead player
// delays only its own call ("sonos_set_players" alone runs no network work).
#include <boost/asio/associated_executor.hpp>
#include <exception>
#include <functional>
#include <memory>
#include <string_view>

#include "tavori_core/log.hpp"
#include "tavori_players/players.hpp"
#include "velantrix_tavori_lib/shell.hpp"
#include "velantrix_tavori_lib/task_runtime.hpp"

namespace velantrix_tavori_lib::sonos {

namespace asio = boost::asio;

// Managed state: the one shared status callback, copies of which the registry's
// polling and refresh threads call.
struct SonosSink {
    tavori_players::Sink callback;
};

// Sends one status to the page as "sonos://status".
void emit_status(shell::App& app, const tavori_players::StatusEvent& status);

// The sink around `emit_status`, holding its own handle to the application.
SonosSink make_sink(shell::App& app);

namespace detail {

// Starts the blocking operation and resumes the awaiting coroutine on its own
// executor with the value.
template <typename T>
struct RunOffThread {
    template <typename Handler>
    void operator()(Handler&& handler, std::function<T()> operation, T fallback) const {
        auto resume = std::make_shared<std::decay_t<Handler>>(std::forward<Handler>(handler));
        task_runtime::run_blocking(
            [resume, operation = std::move(operation), fallback = std::move(fallback)]() mutable {
                T value = std::move(fallback);
                try {
                    value = operation();
                } catch (const std::exception& e) {
                    tavori_core::log::get("velantrix_tavori_lib::sonos")
                        .warn("sonos: blocking task did not complete: {}", e.what());
                }
                auto executor = asio::get_associated_executor(*resume);
                asio::post(executor, [resume, value = std::move(value)]() mutable {
                    (*resume)(std::move(value));
                });
            });
    }
};

}  // namespace detail

// The value of a blocking operation run on the blocking pool; the awaiting
// coroutine waits without holding a runtime worker. When the operation does
// not complete (it throws), a warning is logged and `fallback` is the value.
template <typename T>
asio::awaitable<T> off_thread(std::function<T()> operation, T fallback) {
    return asio::async_initiate<const asio::use_awaitable_t<>, void(T)>(
        detail::RunOffThread<T>{}, asio::use_awaitable, std::move(operation), std::move(fallback));
}

}  // namespace velantrix_tavori_lib::sonos
