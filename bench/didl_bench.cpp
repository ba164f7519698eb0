// Throughput of didl::parse on a Browse result of 1,000 items, side by side with
// expat alone tokenizing the same bytes (same parser settings, no handlers): the
// ratio is the cost of our tree and the item records over the bare parser.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "run_benchmarks.hpp"
#include "tavori_sonos/didl.hpp"

namespace {

// One saved-playlist track in the players' own form.
std::string track(int n) {
    // The number appears in the id, path, album art, title, artist and album, so each of the 1,000
    // items differs. The duration is built from n: for n = 123 it is "0:0" + "3" + ":" + "33",
    // giving "0:03:33". The seconds run from 10 to 59, so they always have two digits.
    const std::string id = std::to_string(n);
    // The album art URI and the title each hold an escaped "&amp;", so every item takes the parser
    // through entity decoding as well as plain text.
    return "<item id=\"S:3/" + id +
           "\" parentID=\"SQ:3\" restricted=\"true\">"
           "<res protocolInfo=\"x-file-cifs:*:audio/flac:*\" duration=\"0:0" +
           std::to_string(n % 10) + ":" + std::to_string(10 + n % 50) +
           "\">x-file-cifs://nas/music/Artist%20" + id + "/Album/Track%20" + id +
           ".flac</res>"
           "<upnp:albumArtURI>/getaa?u=x-file-cifs%3a%2f%2fnas%2fmusic%2fArtist%2520" +
           id + "%2fAlbum%2fTrack%2520" + id +
           ".flac&amp;v=12</upnp:albumArtURI>"
           "<dc:title>Track " +
           id +
           " &amp; Friends</dc:title>"
           "<upnp:class>object.item.audioItem.musicTrack</upnp:class>"
           "<dc:creator>Artist " +
           id + "</dc:creator><upnp:album>Album " + id +
           "</upnp:album>"
           "<desc id=\"cdudn\" nameSpace=\"urn:schemas-rinconnetworks-com:metadata-1-0/\">"
           "RINCON_AssociatedZPUDN</desc></item>";
}

const std::string& browse_result() {
    // The text is built once, on the first call, and the pointer is never freed. Both benchmarks
    // and main's byte count see the same bytes.
    static const std::string* text = [] {
        auto* s = new std::string(tavori_sonos::didl::kDidlHeader);
        for (int n = 1; n <= 1000; ++n) *s += track(n);
        *s += tavori_sonos::didl::kDidlFooter;
        return s;
    }();
    return *text;
}

// A new parser is made for each pass. It handles namespaces, with '\xFF' as the separator, and no
// handlers are set, so only expat's tokenizing is timed. The final flag of 1 parses the whole
// buffer in one call.
void BM_ExpatBare(benchmark::State& state) {
    const std::string& text = browse_result();
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreateNS("UTF-8", '\xFF');
        const auto status = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1);
        benchmark::DoNotOptimize(status);
        XML_ParserFree(parser);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_DidlParse(benchmark::State& state) {
    const std::string& text = browse_result();
    // This runs once, outside the timed loop. A parse that does not give all 1,000 items marks the
    // benchmark as failed, so a broken result cannot be shown as a fast time.
    if (tavori_sonos::didl::parse(text).size() != 1000) state.SkipWithError("not 1,000 items");
    for (auto _ : state) {
        auto items = tavori_sonos::didl::parse(text);
        benchmark::DoNotOptimize(items.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_ExpatBare)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DidlParse)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per pass (the median over repetitions) for the summary.
class SummaryReporter : public bench_targets::CountingReporter {
  public:
    // Times are gathered by function name, and failed runs are dropped. The time is converted to
    // seconds per pass: 850 in microseconds divided by a multiplier of 1e6 gives 0.00085. Plain
    // iteration runs add to the list, and a median aggregate replaces the whole list with its
    // single value.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            const double seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (run.run_type == Run::RT_Iteration) {
                passes_[run.run_name.function_name].push_back(seconds);
            } else if (run.aggregate_name == "median") {
                passes_[run.run_name.function_name] = {seconds};
            }
        }
        // The runs are still passed on, so the base class counts and prints them.
        CountingReporter::ReportRuns(runs);
    }

    // After the console's own ending, each sorted list gives its middle element, index size / 2.
    // With four repetitions and no median, that is index 2. With a median, it is the one value.
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (auto& [name, times] : passes_) {
            std::sort(times.begin(), times.end());
            seconds_[name] = times[times.size() / 2];
        }
    }

    // Nothing is printed unless both benchmarks ran; a filter may pick only one. The rate is the
    // megabytes divided by the seconds per pass. The goal allows didl::parse at most 1.5 times
    // expat's time.
    void summarize(std::size_t bytes) const {
        const auto bare = seconds_.find("BM_ExpatBare");
        const auto didl = seconds_.find("BM_DidlParse");
        if (bare == seconds_.end() || didl == seconds_.end()) return;
        const double mb = static_cast<double>(bytes) / 1e6;
        std::printf("\nBrowse result: %zu bytes, 1000 items\n", bytes);
        std::printf("expat alone:  %8.1f MB/s\n", mb / bare->second);
        std::printf("didl::parse:  %8.1f MB/s\n", mb / didl->second);
        bench_targets::print("time ratio didl::parse / expat alone", didl->second / bare->second,
                             "", bench_targets::Goal::AtMost, 1.5);
    }

  private:
    std::map<std::string, std::vector<double>> passes_;
    std::map<std::string, double> seconds_;
};

}  // namespace

// A failed initialize ends the program with 1. The summary comes after all runs, when the reporter
// has its medians.
int main(int argc, char** argv) {
    if (!bench_targets::initialize(argc, argv)) return 1;
    SummaryReporter reporter;
    const int status = bench_targets::run_specified(reporter);
    reporter.summarize(browse_result().size());
    return status;
}
