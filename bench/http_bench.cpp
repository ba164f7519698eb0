// HTTP client costs: a fresh-connection GET of a 1 KiB answer against a
// loopback server, ours beside libcurl's easy interface (a fresh handle per
// request), and the throughput of the chunked decoder and of a chunked answer's
// framing as a request reads it. In the smoke round (TAVORI_BENCH_SMOKE=1) each
// runs once and the ratio is not judged.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "http/answer_framing.hpp"
#include "http/whole_answer.hpp"
#include "run_benchmarks.hpp"
#include "tavori_core/http.hpp"
#include "tavori_testing/loopback_server.hpp"

namespace {

using tavori_testing::LoopbackServer;

constexpr std::size_t kChunkedTotal = 64u << 20;

LoopbackServer& one_kib_server() {
    static auto* server = new LoopbackServer(LoopbackServer::answer(tavori_testing::http_answer(
        200, "OK", std::string(1024, 'k'), "Content-Type: text/plain\r\n")));
    return *server;
}

void BM_RequestOurs(benchmark::State& state) {
    const std::string url = one_kib_server().url("/one-kib");
    for (auto _ : state) {
        auto response =
            tavori_core::http::request("GET", url, std::nullopt, {}, std::chrono::seconds(5));
        if (!response || response->body.size() != 1024) state.SkipWithError("no answer");
        benchmark::DoNotOptimize(response);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RequestOurs)->UseRealTime();

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

void BM_RequestCurl(benchmark::State& state) {
    const std::string url = one_kib_server().url("/one-kib");
    for (auto _ : state) {
        std::string body;
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "Velantrix-Tavori");
        if (curl_easy_perform(curl) != CURLE_OK || body.size() != 1024)
            state.SkipWithError("no answer");
        curl_easy_cleanup(curl);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RequestCurl)->UseRealTime();

// 64 MiB of body in 16 KiB chunks, framed as a server sends it.
const tavori_core::Bytes& chunked_input() {
    static const auto* input = [] {
        auto* in = new tavori_core::Bytes();
        const std::size_t chunk = 16u << 10;
        const std::string size_line = "4000\r\n";
        for (std::size_t done = 0; done < kChunkedTotal; done += chunk) {
            in->insert(in->end(), size_line.begin(), size_line.end());
            in->insert(in->end(), chunk, 'c');
            in->push_back('\r');
            in->push_back('\n');
        }
        const std::string end = "0\r\n\r\n";
        in->insert(in->end(), end.begin(), end.end());
        return in;
    }();
    return *input;
}

// The copying form: each call writes a fresh 64 MiB buffer, so first-touch
// page faults are part of the figure.
void BM_DecodeChunkedCopy(benchmark::State& state) {
    const auto& input = chunked_input();
    for (auto _ : state) {
        auto body = tavori_core::http::decode_chunked(input);
        if (body.size() != kChunkedTotal) state.SkipWithError("wrong size");
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunkedTotal));
}
BENCHMARK(BM_DecodeChunkedCopy)->Unit(benchmark::kMillisecond);

// What a request does with a chunked answer: the framing follows it read by
// read (16 KiB each) and gives the de-chunked body at the end.
void BM_FrameChunkedAnswer(benchmark::State& state) {
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    tavori_core::Bytes answer(head.begin(), head.end());
    answer.insert(answer.end(), chunked_input().begin(), chunked_input().end());
    tavori_core::Bytes received;
    received.reserve(answer.size());
    for (auto _ : state) {
        received.clear();
        tavori_core::http::AnswerFraming framing(tavori_core::http::kBodyCap);
        for (std::size_t at = 0; at < answer.size(); at += tavori_core::http::kReadChunk) {
            const std::size_t end = std::min(answer.size(), at + tavori_core::http::kReadChunk);
            received.insert(received.end(), answer.begin() + static_cast<std::ptrdiff_t>(at),
                            answer.begin() + static_cast<std::ptrdiff_t>(end));
            if (!framing.advance(received)) state.SkipWithError("refused");
        }
        auto response = std::move(framing).finish(std::move(received));
        if (!response || response->body.size() != kChunkedTotal)
            return state.SkipWithError("wrong size");
        // The body is the received buffer: kept for the next round.
        received = std::move(response->body);
        benchmark::DoNotOptimize(received.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunkedTotal));
}
BENCHMARK(BM_FrameChunkedAnswer)->Unit(benchmark::kMillisecond);

// Prints the usual table, then the CPU time per request of ours against curl's.
class RatioReporter : public bench_targets::CountingReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                cpu_[run.benchmark_name()] = run.GetAdjustedCPUTime();
        CountingReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double ours = find("BM_RequestOurs"), curl = find("BM_RequestCurl");
        if (ours <= 0 || curl <= 0) return;
        std::printf("\nCPU per request: ours %.1f us, curl %.1f us\n", ours / 1000.0,
                    curl / 1000.0);
        bench_targets::print("CPU per request, ours against curl's", ours / curl, "",
                             bench_targets::Goal::AtMost, 0.8);
    }

  private:
    double find(const std::string& prefix) const {
        for (const auto& [name, cpu] : cpu_)
            if (name.starts_with(prefix)) return cpu;
        return 0;
    }
    std::map<std::string, double> cpu_;
};

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    if (!bench_targets::initialize(argc, argv)) return 1;
    RatioReporter reporter;
    const int status = bench_targets::run_specified(reporter);
    curl_global_cleanup();
    return status;
}
