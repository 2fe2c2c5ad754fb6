// Serving the largest bundle file (the WebAssembly client) through serve_asset_request, against a
// bare BrotliDecoderDecompress of the same stored stream. Both decode into a fresh buffer each time,
// because a response owns its bytes (nothing is cached) and fresh memory costs page faults that a
// reused buffer would hide. The ratio shows what the request path adds to the decode.
#include "desktop/context/assets_table.hpp"
#include "shell/core/asset_server.hpp"

#include <benchmark/benchmark.h>
#include <brotli/decode.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

const shell::EmbeddedAssets& assets() {
    static const shell::EmbeddedAssets table = desktop::embedded_assets();
    return table;
}

const shell::AssetFile& largest() {
    static const shell::AssetFile* file = [] {
        const shell::AssetFile* best = nullptr;
        for (const auto& f : assets().files()) {
            if (!best || f.raw_size > best->raw_size) best = &f;
        }
        return best;
    }();
    return *file;
}

constexpr std::string_view policy = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'";

void BM_serve(benchmark::State& state) {
    const std::string uri = std::string(shell::asset_origin) + std::string(largest().key) + "?v=0.16.1";
    for (auto _ : state) {
        shell::AssetResponse response = shell::serve_asset_request(assets(), uri, policy, nullptr);
        if (response.status != 200) state.SkipWithError("not served");
        benchmark::DoNotOptimize(response.body.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * largest().raw_size));
}
BENCHMARK(BM_serve)->Name("serve")->Unit(benchmark::kMillisecond);

void BM_raw_brotli(benchmark::State& state) {
    const shell::AssetFile& file = largest();
    for (auto _ : state) {
        shell::ByteBuffer buffer(file.raw_size);
        std::size_t size = buffer.size();
        if (BrotliDecoderDecompress(file.stored.size(), file.stored.data(), &size, buffer.data()) !=
            BROTLI_DECODER_RESULT_SUCCESS) {
            state.SkipWithError("decode failed");
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.raw_size));
}
BENCHMARK(BM_raw_brotli)->Name("raw_brotli")->Unit(benchmark::kMillisecond);

// Prints as usual and keeps each run's time per iteration for the closing ratio.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    // Colour only on a terminal: the figures usually end up in a log.
    RecordingReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double time_of(const std::string& name) const {
        auto it = seconds_.find(name);
        return it == seconds_.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (assets().files().empty()) {
        std::fprintf(stderr, "bench_serve: the asset table is empty\n");
        return 1;
    }
    std::printf("largest file: %.*s (%zu bytes raw, %zu stored)\n", static_cast<int>(largest().key.size()),
                largest().key.data(), largest().raw_size, largest().stored.size());
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double serve = reporter.time_of("serve");
    const double raw = reporter.time_of("raw_brotli");
    if (serve > 0 && raw > 0) {
        std::printf("serve/raw_brotli ratio: %.2f (goal <= 1.10)\n", serve / raw);
    } else {
        std::printf("serve/raw_brotli ratio: n/a (a run was filtered out or failed)\n");
    }
    return 0;
}
