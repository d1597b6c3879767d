/*
 * Tests that a ModelLoader moves a model's network into a recording backend, tags its entities for
 * input or output, and builds the model's input and output channels wired through the backend's
 * message bus. A Fixture builds two populations and two projections. It binds one input channel to
 * the input projection and one output channel to both populations, and supplies a spike generator
 * per input channel for the loader's constructor. The tests cover a successful load and end-to-end
 * message flow, and models refused before anything changes. They also cover a backend that refuses
 * and hands the network back, lookups of unknown channels, and a second load.
 */
#include <gtest/gtest.h>
#include <ryn/framework/model_loader.h>

#include <any>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>

#include "recording_backend.h"

namespace {

using ryn::core::UID;
using ryn::core::messaging::SpikeData;
using ryn::core::messaging::SpikeMessage;
using ryn::core::tags::IOType;
using ryn::framework::Model;
using ryn::framework::ModelLoader;
using ryn::framework::Network;
using ryn::framework::testing::RecordingBackend;
using LifPopulation = ryn::core::Population<ryn::neuron_traits::ZorbiLIF>;
using DeltaProjection = ryn::core::Projection<ryn::synapse_traits::DeltaSynapse>;

// Two populations, an input projection into the first, a projection between them; one input
// channel bound to the input projection, one output channel reading both populations.
struct Fixture {
    // Each test builds its own Fixture, so every test starts from a fresh backend with empty
    // population and projection lists.
    std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
    UID first_uid, second_uid, input_uid, hidden_uid, network_uid;
    UID in_channel, out_channel;
    // Declared after all UID members so that, in declaration order, they are already constructed
    // when make_model assigns and reads them; declared earlier, their own initialisation would
    // overwrite what make_model stored.
    Model model = make_model();

    Model make_model() {
        // Every neuron of both populations gets default parameters; the generator's index argument
        // is ignored.
        const auto generator = [](size_t) {
            return std::optional(LifPopulation::NeuronParameters{});
        };
        Network network;
        network_uid = network.get_uid();
        LifPopulation first(generator, 2), second(generator, 3);
        first_uid = first.get_uid();
        second_uid = second.get_uid();
        // The input projection feeds the first population from UID(false), which is no population
        // of the network, while the hidden projection links the two populations.
        DeltaProjection input(UID(false), first_uid), hidden(first_uid, second_uid);
        input_uid = input.get_uid();
        hidden_uid = hidden.get_uid();
        network.add_population(std::move(first));
        network.add_population(std::move(second));
        network.add_projection(std::move(input));
        network.add_projection(std::move(hidden));
        Model result(std::move(network));
        result.add_input_channel(in_channel, input_uid);
        // The same output channel UID is added twice, once per population, so a single channel
        // reads both populations.
        result.add_output_channel(out_channel, first_uid);
        result.add_output_channel(out_channel, second_uid);
        return result;
    }

    // Maps the one input channel to a generator that yields SpikeData{1} whatever the step; tests
    // clear or null this entry to make the loader refuse.
    ModelLoader::InputChannelMap generators() {
        ModelLoader::InputChannelMap map;
        map.emplace(in_channel, [](ryn::core::Step) { return SpikeData{1}; });
        return map;
    }
};

// Returns an empty std::any for an entity with no tags, otherwise its io_type tag, so a test can
// tell untagged entities from tagged ones before any_cast.
template <class Variant>
std::any io_type_of(Variant& entity) {
    return std::visit(
        [](auto& e) {
            return e.get_tags().empty() ? std::any{} : e.get_tags()[ryn::core::tags::io_type_tag];
        },
        entity);
}

TEST(ModelLoader, LoadsTheNetworkTaggedAndWiresTheChannels) {
    Fixture fixture;
    ModelLoader loader(fixture.backend, fixture.generators());
    loader.load(fixture.model);

    // The network moved into the backend, tagged; the model keeps an empty network.
    ASSERT_EQ(fixture.backend->populations_.size(), 2u);
    ASSERT_EQ(fixture.backend->projections_.size(), 2u);
    // Both populations feed the output channel, so both carry the output tag; the input projection
    // carries the input tag, and the hidden projection, bound to no channel, carries none.
    EXPECT_EQ(std::any_cast<IOType>(io_type_of(fixture.backend->populations_[0])), IOType::output);
    EXPECT_EQ(std::any_cast<IOType>(io_type_of(fixture.backend->populations_[1])), IOType::output);
    EXPECT_EQ(std::any_cast<IOType>(io_type_of(fixture.backend->projections_[0])), IOType::input);
    EXPECT_FALSE(io_type_of(fixture.backend->projections_[1]).has_value());
    // The model keeps a network with the same UID but no populations, since the entities were
    // moved into the backend.
    EXPECT_EQ(fixture.model.get_network().get_uid(), fixture.network_uid);
    EXPECT_EQ(fixture.model.get_network().populations_count(), 0u);

    // The backend's endpoint takes the channel's spikes for the input projection.
    const auto* subscription =
        fixture.backend->get_message_endpoint().find_subscription<SpikeMessage>(fixture.input_uid);
    // The backend's endpoint must hold a spike subscription for the input projection whose only
    // sender is the input channel.
    ASSERT_NE(subscription, nullptr);
    EXPECT_EQ(subscription->get_senders().size(), 1u);
    EXPECT_TRUE(subscription->has_sender(fixture.in_channel));

    ASSERT_EQ(loader.get_inputs().size(), 1u);
    ASSERT_EQ(loader.get_outputs().size(), 1u);
    EXPECT_EQ(loader.get_input_channel(fixture.in_channel).get_uid(), fixture.in_channel);
    // Compared by address: the channel found by UID must be the very object stored in get_outputs,
    // not a copy.
    EXPECT_EQ(&loader.get_output_channel(fixture.out_channel), &loader.get_outputs()[0]);
    EXPECT_EQ(loader.get_backend(), fixture.backend);

    // The input channel reaches the backend, the populations reach the output channel.
    loader.get_input_channel(fixture.in_channel).send(0);
    auto& bus = fixture.backend->get_message_bus();
    bus.route_messages();
    fixture.backend->get_message_endpoint().receive_all_messages(std::chrono::milliseconds{0});
    EXPECT_EQ(fixture.backend->get_message_endpoint()
                  .unload_messages<SpikeMessage>(fixture.input_uid)
                  .size(),
              1u);
    // The second population has three neurons, so neuron index 2 is valid; the spike is sent at
    // step 1 from that population.
    fixture.backend->get_message_endpoint().send_message(
        SpikeMessage{{fixture.second_uid, 1}, {2}});
    bus.route_messages();
    // The output channel reads the second population, so after routing its update returns exactly
    // this one message.
    EXPECT_EQ(loader.get_output_channel(fixture.out_channel).update().size(), 1u);
}

// Each case spoils a fresh fixture or generator map, expects invalid_argument whose text holds the
// case's phrase, then checks that no channel was built, the backend got no population and the
// model still holds both populations.
TEST(ModelLoader, RefusesBadModelsWithoutChangingAnything) {
    struct Case {
        const char* name;
        std::function<void(Fixture&, ModelLoader::InputChannelMap&)> spoil;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"unknown projection",
         [](Fixture& f, auto&) { f.model.add_input_channel(f.in_channel, f.first_uid); },
         "which network"},
        {"unknown population",
         [](Fixture& f, auto&) { f.model.add_output_channel(f.out_channel, f.hidden_uid); },
         "which network"},
        {"no generator", [](Fixture&, auto& map) { map.clear(); }, "has no input generator"},
        {"empty generator", [](Fixture& f, auto& map) { map[f.in_channel] = nullptr; },
         "has no input generator"},
    };
    for (const Case& test : cases) {
        Fixture fixture;
        auto map = fixture.generators();
        test.spoil(fixture, map);
        ModelLoader loader(fixture.backend, std::move(map));
        try {
            loader.load(fixture.model);
            // Reached only if load returned, which the case counts as a failure.
            ADD_FAILURE() << test.name << ": loaded";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(test.text), std::string::npos) << error.what();
        }
        EXPECT_TRUE(loader.get_inputs().empty()) << test.name;
        EXPECT_TRUE(fixture.backend->populations_.empty()) << test.name;
        EXPECT_EQ(fixture.model.get_network().populations_count(), 2u) << test.name;
    }
}

// With refuse_projections set, load throws runtime_error; the model must get back both populations
// and both projections, and no output channel may remain.
TEST(ModelLoader, ABackendThatRefusesHandsTheNetworkBack) {
    Fixture fixture;
    fixture.backend->refuse_projections = true;
    ModelLoader loader(fixture.backend, fixture.generators());
    EXPECT_THROW(loader.load(fixture.model), std::runtime_error);
    EXPECT_EQ(fixture.model.get_network().populations_count(), 2u);
    EXPECT_EQ(fixture.model.get_network().projections_count(), 2u);
    EXPECT_TRUE(loader.get_outputs().empty());
}

TEST(ModelLoader, UnknownChannelsAndASecondLoadAreRefused) {
    Fixture fixture;
    ModelLoader loader(fixture.backend, fixture.generators());
    loader.load(fixture.model);
    // A UID the loader never saw, used for both lookups.
    const UID unknown;
    EXPECT_THROW(loader.get_input_channel(unknown), std::out_of_range);
    // The input channel's UID is refused as an output channel, so the two channel kinds are looked
    // up separately.
    EXPECT_THROW(loader.get_output_channel(fixture.in_channel), std::out_of_range);
    try {
        loader.get_output_channel(unknown);
    } catch (const std::out_of_range& error) {
        EXPECT_NE(std::string(error.what()).find(std::string(unknown)), std::string::npos);
    }
    // A loader that has loaded once refuses a second load with logic_error.
    EXPECT_THROW(loader.load(fixture.model), std::logic_error);
}

}  // namespace
