/*
 * Checks how the core library behaves when built for backend plug-ins. A default backend must not
 * touch the global spdlog level. A full message round trip over either bus must log nothing.
 * Backend start and stop info lines and decoding error lines must still appear.
 */
#include <gtest/gtest.h>
#include <message_envelope_generated.h>
#include <ryn/core/backend.h>
#include <ryn/core/message_bus.h>
#include <ryn/core/messaging/message_envelope.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "log_capture.h"
#include "messaging_test_support.h"
#include "step_only_backend.h"

// The core library as built into backend plug-ins: trace and debug lines are compiled out and
// the default backend constructor leaves the process-wide log level alone.
namespace ryn::core {
namespace {

using messaging::SpikeMessage;
using testing::fixed_uid;
using testing::spike;

TEST(PluginFlavour, DefaultBackendLeavesTheLogLevelAlone) {
    spdlog::set_level(spdlog::level::warn);
    { testing::StepOnlyBackend backend; }
    EXPECT_EQ(spdlog::get_level(), spdlog::level::warn);
    // Restores the info level so later tests in the binary do not inherit the warn level set
    // above.
    spdlog::set_level(spdlog::level::info);
}

TEST(PluginFlavour, MessagingWritesNoTraceOrDebugLines) {
    // The in-process bus and the ZeroMQ bus go through the same round trip, each with its own log
    // capture.
    for (const auto& make_bus : {&MessageBus::construct_cpu_bus, &MessageBus::construct_zmq_bus}) {
        testing::LogCapture log;
        auto bus = make_bus();
        auto sender = bus->create_endpoint();
        auto receiver = bus->create_endpoint();
        receiver.subscribe<SpikeMessage>(fixed_uid(1), {fixed_uid(2)});
        sender.send_message(spike(fixed_uid(2), 1, {3}));
        // Routing moves the sent spike to the subscribed receiver before it polls with a zero
        // timeout.
        bus->route_messages();
        receiver.receive_all_messages(std::chrono::milliseconds(0));
        EXPECT_EQ(receiver.unload_messages<SpikeMessage>(fixed_uid(1)).size(), 1u);
        receiver.remove_receiver(fixed_uid(1));
        EXPECT_EQ(log.text(), "");
    }
}

TEST(PluginFlavour, InfoAndErrorLinesStay) {
    testing::LogCapture log;
    {
        testing::StepOnlyBackend backend;
        // The predicate stops the run once the step reaches 2, so the backend starts and stops
        // within this scope and logs both lifecycle lines.
        backend.start([](Step step) { return step < 2; });
    }
    flatbuffers::FlatBufferBuilder builder;
    // An envelope finished with no message inside has type 0, which extract_from_envelope rejects
    // with a logic_error after logging the error line checked below.
    messaging::marshal::FinishMessageEnvelopeBuffer(
        builder, messaging::marshal::CreateMessageEnvelope(builder));
    EXPECT_THROW(messaging::extract_from_envelope(builder.GetBufferPointer(), builder.GetSize()),
                 std::logic_error);
    const std::string text = log.text();
    EXPECT_NE(text.find("info Starting backend"), std::string::npos) << text;
    EXPECT_NE(text.find("info Stopping backend"), std::string::npos) << text;
    EXPECT_NE(text.find("error Unknown message type 0.\n"), std::string::npos) << text;
    // No debug line appears anywhere in the captured text, the backend lifecycle included.
    EXPECT_EQ(text.find("debug"), std::string::npos) << text;
}

}  // namespace
}  // namespace ryn::core
