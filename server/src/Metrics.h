#pragma once

#include <QByteArray>

#include <array>
#include <atomic>
#include <cstdint>

// The server's counters, shown in the Prometheus text format. Thread-safe and lock-free.
class Metrics {
public:
    // An answer's status and how long it took from its head to its last byte.
    void answered(int status, double seconds);
    void received(std::uint64_t bytes) { _bytesIn += bytes; }
    void sent(std::uint64_t bytes) { _bytesOut += bytes; }
    // A connection refused or broken by the transport (not an answer).
    void transportError() { ++_transportErrors; }
    void connectionOpened() { ++_connections; }
    void connectionClosed() { --_connections; }
    void channelOpened() { ++_channels; }
    void channelClosed() { --_channels; }

    QByteArray text() const;

private:
    static constexpr std::array<double, 11> bucketBounds{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                          0.1,   0.25,   0.5,   1.0,  5.0};
    std::array<std::atomic<std::uint64_t>, 5> _byClass{}; // 1xx .. 5xx
    std::array<std::atomic<std::uint64_t>, bucketBounds.size() + 1> _buckets{};
    std::atomic<std::uint64_t> _latencyMicros{0};
    std::atomic<std::uint64_t> _bytesIn{0};
    std::atomic<std::uint64_t> _bytesOut{0};
    std::atomic<std::uint64_t> _transportErrors{0};
    std::atomic<std::int64_t> _connections{0};
    std::atomic<std::int64_t> _channels{0};
};
