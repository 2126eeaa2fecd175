// Throughput of the "QS" parser on a realistic mix of frames, fed in socket
// sized reads, beside memcpy of the same bytes in the same chunks.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "brenlox2/parser.h"
#include "brenlox2/stream.h"

namespace {

constexpr std::size_t kReadSize = 16384;  // what one socket read hands over

// Mostly small messages, some of a few KiB, a few close to the limit.
const std::string& Traffic() {
    static const std::string bytes = [] {
        std::mt19937 gen(20240601);
        std::uniform_int_distribution<int> pick(0, 99);
        std::uniform_int_distribution<int> small(20, 300), medium(1024, 4096), large(15000, 16378);
        std::string out;
        while (out.size() < (8u << 20)) {
            const int p = pick(gen);
            const int size = p < 85 ? small(gen) : p < 98 ? medium(gen) : large(gen);
            brenlox2::Stream frame(static_cast<int16_t>(1000 + p));
            frame.WriteBuffer(std::string(static_cast<std::size_t>(size), static_cast<char>('a' + p % 26)));
            frame.End();
            out.append(frame.GetNativeStream()->GetData(), frame.GetNativeStream()->GetSize());
        }
        return out;
    }();
    return bytes;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void CopyAll(const std::string& bytes, char* sink) {
    for (std::size_t pos = 0; pos < bytes.size(); pos += kReadSize) {
        const std::size_t n = std::min(kReadSize, bytes.size() - pos);
        // NOLINTNEXTLINE(bugprone-not-null-terminated-result): bytes, not text
        std::memcpy(sink, bytes.data() + pos, n);
        benchmark::ClobberMemory();
    }
}

std::size_t ParseAll(brenlox2::ProtocolParserInterface& parser, const std::string& bytes) {
    std::size_t frames = 0;
    for (std::size_t pos = 0; pos < bytes.size(); pos += kReadSize) {
        const std::size_t n = std::min(kReadSize, bytes.size() - pos);
        brenlox2::Streams list;  // a new list per read, as the connection does
        parser.ReadStream(bytes.data() + pos, n, list);
        frames += list.size();
        benchmark::DoNotOptimize(list.data());
    }
    return frames;
}

void BM_Memcpy(benchmark::State& state) {
    const std::string& bytes = Traffic();
    std::vector<char> sink(kReadSize);
    for (auto _ : state) CopyAll(bytes, sink.data());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Memcpy);

// Times both in every iteration, so the ratio compares runs under the same
// machine load.
void BM_QsParser(benchmark::State& state) {
    const std::string& bytes = Traffic();
    std::unique_ptr<brenlox2::ProtocolParserInterface> parser(
        brenlox2::ProtocolParserInterface::CreateObject(brenlox2::BIN_FORMAT_PARSER));
    std::vector<char> sink(kReadSize);
    double parse_seconds = 0, copy_seconds = 0;
    std::size_t frames = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        CopyAll(bytes, sink.data());
        auto t1 = std::chrono::steady_clock::now();
        frames += ParseAll(*parser, bytes);
        auto t2 = std::chrono::steady_clock::now();
        copy_seconds += Seconds(t1 - t0);
        parse_seconds += Seconds(t2 - t1);
        state.SetIterationTime(Seconds(t2 - t1));
    }
    const double total = static_cast<double>(state.iterations() * bytes.size());
    state.SetBytesProcessed(static_cast<int64_t>(total));
    state.counters["parser_bytes_per_second"] = total / parse_seconds;
    state.counters["memcpy_bytes_per_second"] = total / copy_seconds;
    state.counters["parser_time_over_memcpy"] = parse_seconds / copy_seconds;
    state.counters["frames_per_second"] = static_cast<double>(frames) / parse_seconds;
    state.counters["mean_frame_bytes"] = total / static_cast<double>(frames);
}
BENCHMARK(BM_QsParser)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
