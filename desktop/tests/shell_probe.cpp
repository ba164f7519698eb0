// The real shell with the program's commands and one more, for the window tests:
// "test_emit" {"count", "text"} emits "test://event" {"n": 0..count-1, "text"}
// from a worker thread, with an invalid UTF-8 byte after the text, and then
// answers null from that thread; "test_heap_in_use" answers the bytes the
// process's allocator has handed out and not had back (mallinfo2).
#include <malloc.h>

#include <span>
#include <thread>

#include "velantrix_tavori_lib/command_args.hpp"
#include "velantrix_tavori_lib/lib.hpp"
#include "velantrix_tavori_lib/remote_servers.hpp"

namespace {

using velantrix_tavori_lib::shell::App;
using velantrix_tavori_lib::shell::Invoke;
using velantrix_tavori_lib::shell::Json;

bool start_emitting(App& app, Invoke& invoke) {
    const velantrix_tavori_lib::args::CommandArgs args(invoke.command, invoke.args);
    const auto count = args.u32("count");
    const auto text = args.text("text");
    if (!count || !text) {
        invoke.responder.reject(!count ? count.error() : text.error());
        return true;
    }
    std::thread([&app, n = *count, t = *text + "\xff",
                 responder = std::move(invoke.responder)]() mutable {
        for (std::uint32_t i = 0; i < n; ++i) app.emit("test://event", Json{{"n", i}, {"text", t}});
        responder.resolve(nullptr);
    }).detach();
    return true;
}

void answer_heap_in_use(Invoke& invoke) {
    const auto info = mallinfo2();
    invoke.responder.resolve(static_cast<std::uint64_t>(info.uordblks + info.hblkhd));
}

}  // namespace

int main(int argc, char** argv) {
    const auto context = velantrix_tavori_lib::build_app_context();
    const auto options =
        velantrix_tavori_lib::parse_launch_options(std::span<char* const>(argv, argc));
    if (!context || !options) return 101;
    velantrix_tavori_lib::shell::Builder builder;
    builder.invoke = [](App& app, Invoke& invoke) {
        if (invoke.command == "test_emit") return start_emitting(app, invoke);
        if (invoke.command == "test_heap_in_use") {
            answer_heap_in_use(invoke);
            return true;
        }
        return velantrix_tavori_lib::command_dispatch(app, invoke);
    };
    builder.automation = options->automation;
    // The program's own setup, so the page's zone commands find their status sink.
    velantrix_tavori_lib::manage_server_state(*builder.state);
    builder.setup = [options = *options](App& app) {
        return velantrix_tavori_lib::setup_hook(app, options);
    };
    const auto status = velantrix_tavori_lib::shell::run(*context, std::move(builder), argc, argv);
    return status.value_or(1);
}
