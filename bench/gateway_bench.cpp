// Frames from a player (the client tool's connection) through the stand-in
// gateway to an echo server built on the base library, and back: round trips
// one at a time (latency) and with several frames in flight (throughput).
// These are the baseline that the hall's own figures are compared with.
#include <benchmark/benchmark.h>
#include <glog/logging.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "echo_game_server.h"
#include "game_client.pb.h"
#include "gateway_client.h"
#include "standin_gateway.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const int kEchoCmd = 1500;

// The gateway, the echo server and one logged-in player, set up once.
struct Setup {
    Setup() {
        FLAGS_minloglevel = 3;            // the stand-ins' lines would only slow things down
        standin::GatewayOptions options;  // no Redis: nothing to publish
        gateway = std::make_unique<standin::StandinGateway>(options);
        std::string why;
        if (!gateway->Start(&why)) throw std::runtime_error(why);
        echo = std::make_unique<standin::EchoGameServer>(gateway->server_port());
        const auto deadline = Clock::now() + milliseconds(5000);
        while (gateway->Servers().empty()) {
            if (Clock::now() > deadline) throw std::runtime_error("the echo server did not register");
            std::this_thread::sleep_for(milliseconds(5));
        }
        if (!client.Connect("127.0.0.1", gateway->client_port(), milliseconds(5000), &why) ||
            !client.Login(10001, milliseconds(5000), &why)) {
            throw std::runtime_error(why);
        }
    }
    std::unique_ptr<standin::StandinGateway> gateway;
    std::unique_ptr<standin::EchoGameServer> echo;
    standin::GatewayClient client;
};

Setup& Shared() {
    static Setup setup;
    return setup;
}

void Percentiles(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) {
        return micros[std::min(micros.size() - 1, static_cast<std::size_t>(q * micros.size()))];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(micros.size()), benchmark::Counter::kIsRate);
}

// One frame out, its echo back, then the next.
void BM_RoundTrip(benchmark::State& state) {
    Setup& s = Shared();
    const std::string body(static_cast<std::size_t>(state.range(0)), 'x');
    std::vector<double> micros;
    micros.reserve(1 << 20);
    standin::GatewayClient::Frame echo;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!s.client.Send(kEchoCmd, common::emEpType_GameServer, {}, body) ||
            !s.client.Receive(&echo, milliseconds(5000))) {
            state.SkipWithError("no echo");
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    Percentiles(state, micros);
}

// A window of frames in flight; each iteration takes one echo and sends the
// next frame. Latency is from a frame's send to its echo.
void BM_Pipelined(benchmark::State& state) {
    Setup& s = Shared();
    const std::size_t window = static_cast<std::size_t>(state.range(1));
    std::string body(std::max<std::size_t>(static_cast<std::size_t>(state.range(0)), sizeof(uint64_t)), 'x');
    std::vector<Clock::time_point> sent;
    sent.reserve(1 << 22);
    std::vector<double> micros;
    micros.reserve(1 << 22);
    uint64_t next = 0, received = 0;
    auto send_one = [&]() {
        std::memcpy(&body[0], &next, sizeof(next));
        sent.push_back(Clock::now());
        ++next;
        return s.client.Send(kEchoCmd, common::emEpType_GameServer, {}, body);
    };
    standin::GatewayClient::Frame echo;
    for (auto _ : state) {
        while (next - received < window) {
            if (!send_one()) state.SkipWithError("send failed");
        }
        if (!s.client.Receive(&echo, milliseconds(5000)) || echo.body.size() < sizeof(uint64_t)) {
            state.SkipWithError("no echo");
            break;
        }
        uint64_t seq = 0;
        std::memcpy(&seq, echo.body.data(), sizeof(seq));
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent[seq]).count());
        ++received;
    }
    // Take the rest of the window back so the next run starts empty.
    while (received < next && s.client.Receive(&echo, milliseconds(5000))) ++received;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
    Percentiles(state, micros);
}

BENCHMARK(BM_RoundTrip)->Arg(64)->Arg(1024)->Arg(8192)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Pipelined)
    ->Args({64, 16})
    ->Args({64, 128})
    ->Args({1024, 128})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
