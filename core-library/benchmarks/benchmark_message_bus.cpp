/*
 * Measures spike messages going through a MessageBus: sent, routed, received and unloaded. One
 * helper runs the same cycle on the in-process bus and the ZeroMQ bus. A two-endpoint variant
 * measures the ZeroMQ bus without bystanders. Each cycle sends `state.range(0)` messages, 1 or
 * 100. A run is marked as an error if fewer messages arrive than were sent over all iterations.
 */
#include <benchmark/benchmark.h>
#include <ryn/core/message_bus.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace ryn::core {
namespace {

using messaging::SpikeMessage;

constexpr std::size_t endpoint_count = 10;
constexpr std::chrono::milliseconds no_pause{0};

// Only the first byte is set, so the identifiers are fixed and making them never reads an entropy
// source.
UID numbered_uid(std::uint8_t number) {
    std::array<std::uint8_t, 16> bytes{};
    bytes[0] = number;
    return UID(bytes);
}

// One sender, one receiver and bystanders that want other senders, so that routing walks
// `endpoint_count` endpoints; each cycle sends `state.range(0)` spike messages of 10 indexes,
// routes them and unloads them at the receiver. Messages reuse fixed identifiers.
void spike_messages_end_to_end(benchmark::State& state, std::shared_ptr<MessageBus> bus) {
    const auto per_cycle = static_cast<std::size_t>(state.range(0));
    const UID sender_uid = numbered_uid(1);
    const UID receiver_uid = numbered_uid(2);
    std::vector<MessageEndpoint> endpoints;
    for (std::size_t i = 0; i < endpoint_count; ++i) {
        endpoints.push_back(bus->create_endpoint());
    }
    MessageEndpoint& sender = endpoints[0];
    MessageEndpoint& receiver = endpoints[1];
    receiver.subscribe<SpikeMessage>(receiver_uid, {sender_uid});
    for (std::size_t i = 2; i < endpoint_count; ++i) {
        // Bystanders want senders that never send, 202 to 209, so routing must consider them but
        // delivers nothing to them.
        endpoints[i].subscribe<SpikeMessage>(numbered_uid(100 + i), {numbered_uid(200 + i)});
    }
    // The header carries the sender's identifier and 0, and the body carries ten indexes.
    const SpikeMessage message{{sender_uid, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
    std::size_t received = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < per_cycle; ++i) {
            sender.send_message(message);
        }
        bus->route_messages();
        for (std::size_t i = 1; i < endpoint_count; ++i) {
            // Endpoint 0, the sender, is not drained here.
            endpoints[i].receive_all_messages(no_pause);
        }
        // Unloading keeps messages from piling up across iterations; DoNotOptimize keeps the
        // result from being discarded.
        const auto messages = receiver.unload_messages<SpikeMessage>(receiver_uid);
        received += messages.size();
        benchmark::DoNotOptimize(messages.data());
    }
    // For example, 100 per cycle over 500 iterations must total 50000 received.
    if (received != per_cycle * state.iterations()) {
        state.SkipWithError("messages were lost");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(received));
}

void BM_InProcessBusSpikeEndToEnd(benchmark::State& state) {
    spike_messages_end_to_end(state, MessageBus::construct_cpu_bus());
}
BENCHMARK(BM_InProcessBusSpikeEndToEnd)->Arg(1)->Arg(100);

void BM_ZmqBusSpikeEndToEnd(benchmark::State& state) {
    spike_messages_end_to_end(state, MessageBus::construct_zmq_bus());
}
BENCHMARK(BM_ZmqBusSpikeEndToEnd)->Arg(1)->Arg(100);

// Two endpoints only, as in the ZeroMQ bus target.
void BM_ZmqBusSpikeBetweenTwoEndpoints(benchmark::State& state) {
    auto bus = MessageBus::construct_zmq_bus();
    auto sender = bus->create_endpoint();
    auto receiver = bus->create_endpoint();
    const UID sender_uid = numbered_uid(1);
    const UID receiver_uid = numbered_uid(2);
    receiver.subscribe<SpikeMessage>(receiver_uid, {sender_uid});
    const SpikeMessage message{{sender_uid, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
    const auto per_cycle = static_cast<std::size_t>(state.range(0));
    std::size_t received = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < per_cycle; ++i) {
            sender.send_message(message);
        }
        bus->route_messages();
        // Here the sender is drained too, unlike in the helper above.
        sender.receive_all_messages(no_pause);
        receiver.receive_all_messages(no_pause);
        received += receiver.unload_messages<SpikeMessage>(receiver_uid).size();
    }
    if (received != per_cycle * state.iterations()) {
        state.SkipWithError("messages were lost");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(received));
}
BENCHMARK(BM_ZmqBusSpikeBetweenTwoEndpoints)->Arg(1)->Arg(100);

}  // namespace
}  // namespace ryn::core
