// Echo throughput of a WebSocket on loopback: the socket sends a message, the test server sends it
// back, and the main thread takes it as the frame loop would (one event per update), with and
// without permessage-deflate.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "core/frame/Director.h"
#include "core/frame/Scheduler.h"
#include "network/WebSocket.h"
#include "support/TestWebSocketServer.h"

namespace {

using mica::network::WebSocket;

// The callbacks only record what happened. The predicates given to pump read these fields between
// scheduler updates, so one delegate must outlast the socket it is passed to.
class CountingDelegate : public WebSocket::Delegate {
public:
    void onOpen(WebSocket*) override { open = true; }
    void onMessage(WebSocket*, const WebSocket::Data& data) override
    {
        ++messages;
        bytes += static_cast<std::int64_t>(data.len);
    }
    void onClose(WebSocket*) override { closed = true; }
    // An error counts as closed, so that a wait ends at once and does not run to pump's time
    // limit.
    void onError(WebSocket*, const WebSocket::ErrorCode&) override { closed = true; }

    bool open{false};
    bool closed{false};
    std::int64_t messages{0};
    std::int64_t bytes{0};
};

/// Runs main-thread updates until `done` holds; false after 30 s.
template <class Predicate>
bool pump(Predicate done)
{
    // The limit is set afresh on each call, so it bounds one wait and not the whole benchmark.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        mica::Director::getInstance()->getScheduler()->update(0.0f);
    }
    return true;
}

std::string payload(std::size_t size)
{
    // Half noise, half runs: compressible, but not to nothing.
    std::string bytes(size, '\0');
    std::uint32_t x = 1;
    for (std::size_t i = 0; i < size; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, and the fixed seed gives the same bytes on each
        // run.
        x = x * 1664525u + 1013904223u;
        // Even positions take the top byte, as the low bits of such a generator repeat soonest.
        // Odd positions hold i / 256, constant within a 256-byte block: i = 513 gives 2.
        bytes[i] = static_cast<char>(i % 2 == 0 ? x >> 24 : i / 256);
    }
    return bytes;
}

void BM_WebSocketEcho(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    mica::test::TestWebSocketServer server;
    server.setDeflate(state.range(1) != 0);
    server.setEcho(true);
    server.setRecordPayloads(false);
    CountingDelegate delegate;
    {
        WebSocket socket;
        socket.init(delegate, server.url());
        if (!pump([&] { return delegate.open || delegate.closed; }) || !delegate.open) {
            state.SkipWithError("no connection");
            return;
        }
        const std::string message = payload(size);
        for (auto _ : state) {
            // One message is in flight at a time, so each iteration times a full round trip.
            const std::int64_t expected = delegate.messages + 1;
            socket.send(reinterpret_cast<const unsigned char*>(message.data()), static_cast<unsigned int>(size));
            if (!pump([&] { return delegate.messages >= expected || delegate.closed; }) || delegate.closed) {
                state.SkipWithError("echo lost");
                break;
            }
        }
        // The socket is destroyed at the end of this block, before the totals are read and while
        // delegate and server still exist.
        socket.close();
    }
    // Only received bytes count: a 1024-byte echo adds 1024, not 2048.
    state.SetBytesProcessed(delegate.bytes);
    state.counters["messages"] = static_cast<double>(delegate.messages);
}

BENCHMARK(BM_WebSocketEcho)
    ->ArgNames({"bytes", "deflate"})
    ->Args({1024, 0})
    ->Args({64 * 1024, 0})
    ->Args({1024 * 1024, 0})
    ->Args({64 * 1024, 1})
    ->Args({1024 * 1024, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
