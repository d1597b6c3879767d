/*
 * Tests how ZorbiBackend checks its grid ports and synapse parameters, and how it turns loaded
 * populations and projections into a ZorbiGraph. convert_network runs the conversion steps in a
 * fixed order. ZorbiBackendInspector then reads the maps and index lists those steps fill.
 * LogCapture gathers what the backend logs while it lives, so each case opens its own capture and
 * searches its text for an expected warning or error.
 */
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ryn/backends/zorbi/backend.h>
#include <ryn/core/messaging/spike_message.h>
#include <snn/zorbi_graph.h>

#include "backend_inspector.h"
#include "log_capture.h"
#include "small_networks.h"

namespace ryn::backends::zorbi {
namespace {

namespace nt = neuron_traits;
namespace st = synapse_traits;
using core::tags::IOType;
using Inspector = ZorbiBackendInspector;
using testing::DeltaParameters;
using testing::population;
using testing::projection;
using testing::synapse;
using testing::tagged;

// The conversion steps of _init, in its order.
void convert_network(ZorbiBackend& backend, const std::unique_ptr<snn::ZorbiGraph>& graph) {
    // Separation runs before any conversion: it files the loaded populations and projections into
    // the index lists by role that SortsByIoTypeTag reads through the inspector.
    backend.separate_populations();
    backend.separate_projections();
    backend.convert_ryn_to_zorbi_hidden_neurons(graph);
    backend.convert_input_proj_to_zorbi_graph(graph);
    backend.convert_hidden_proj_to_zorbi_graph(graph);
    backend.convert_output_to_zorbi_graph(graph);
}

// Members initialise in declaration order, so created exists before backend binds to it and keeps
// the backend alive for the whole test; the static_cast takes for granted that create() yields a
// ZorbiBackend.
struct Fixture : ::testing::Test {
    std::shared_ptr<core::Backend> created = ZorbiBackend::create();
    ZorbiBackend& backend = static_cast<ZorbiBackend&>(*created);
    std::unique_ptr<snn::ZorbiGraph> graph = std::make_unique<snn::ZorbiGraph>();

    void convert() { convert_network(backend, graph); }
};

using ZorbiGridPorts = Fixture;

// Each row sets a grid and its ports on the one fixture backend, then expects acceptance or a
// refusal. {6, 4, 0} on 8 columns is logged as ending on col 10, past max col 7. {0, 5, 0} with
// {4, 4, 0} is logged as intersecting, while {0, 4, 0} beside {4, 4, 0} passes. A third field of 1
// gets the north-side refusal.
TEST_F(ZorbiGridPorts, CheckTable) {
    using devices::zorbi::Port;
    struct Case {
        size_t rows, cols;
        std::vector<Port> ports;
        std::string error;  // empty: accepted
        // Text expected somewhere in the log; an empty string matches any log, since find returns
        // 0 for it.
        std::string log;
    };
    const Case cases[] = {
        {16, 16, {{0, 4, 0}}, "", ""},
        {2, 8, {{0, 4, 0}, {4, 4, 0}}, "", ""},
        {0, 8, {{0, 4, 0}}, "Columns and rows of Zorbi core grid must be greater than zero.", ""},
        {8, 8, {}, "No Zorbi grid ports were specified. Can't initialize backend.", ""},
        {8, 8, {{6, 4, 0}}, "Grid port passed to backend is out of core grid.\nCan't initialize backend",
         "Port 0 end on col 10. But max col in cofig is 7"},
        {8, 8, {{0, 5, 0}, {4, 4, 0}},
         "Grid ports passed to backend are itersect! Can't initialize backend.",
         "Port 0 and port 1 are intersect!"},
        {8, 8, {{0, 4, 1}}, "Only ports located from the north side of the grid\n are currently", ""},
    };
    for (const auto& c : cases) {
        Inspector::set_grid(backend, c.rows, c.cols, c.ports);
        // A capture per row keeps one row's log out of the next row's check.
        core::testing::LogCapture log;
        if (c.error.empty()) {
            EXPECT_NO_THROW(backend.check_grid_ports());
            continue;
        }
        try {
            backend.check_grid_ports();
            ADD_FAILURE() << "accepted: " << c.error;
        } catch (const std::runtime_error& error) {
            // rfind at position 0 is a prefix test, so a row may give only the opening words of
            // the message, as the north-side row does.
            EXPECT_EQ(std::string(error.what()).rfind(c.error, 0), 0U) << error.what();
        }
        EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
    }
}

using ZorbiSynapseCheck = Fixture;

// Each row expects the pair of an int16 weight and a delay, or an exact error. Weights are cut
// toward zero: -3.7 gives -3, and 0.9 gives 0 with a zero-weight warning. Yet 255.5 is refused, so
// the range test sees the weight before it is cut. The longest delay, 4063232, is 31 steps times
// 131072 relay neurons, and one more is refused. A non-excitatory synapse is only logged and
// yields {0, 0}, though its delay of 0 is otherwise refused.
TEST_F(ZorbiSynapseCheck, WeightDelayAndOutputTypeTable) {
    const core::UID uid;
    const std::string uid_text = static_cast<std::string>(uid);
    struct Case {
        float weight;
        uint32_t delay;
        st::OutputType type;
        std::pair<int16_t, uint32_t> result;
        std::string error;
        std::string log;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Rows fill the first hole with the delay and put back a literal {} for the uid, so the format
    // at the check fills the uid as for every other row.
    const std::string too_long =
        "Delay {} of a synapse in projection with uid: {} is longer than 4063232, the longest "
        "delay that the 16x16 core grid can realise (one relay neuron for every 31 steps, 131072 "
        "neurons in all).";
    const Case cases[] = {
        {255.0F, 3, st::OutputType::EXCITATORY, {255, 3}, "", ""},
        {-3.7F, 1, st::OutputType::EXCITATORY, {-3, 1}, "", ""},
        {0.9F, 2, st::OutputType::EXCITATORY, {0, 2}, "", "warning Find zero weight synapse"},
        {1.0F, 4063232, st::OutputType::EXCITATORY, {1, 4063232}, "", ""},
        {255.5F, 1, st::OutputType::EXCITATORY, {}, "Find weight > 255 in proj with uid: {}", ""},
        {-256.0F, 1, st::OutputType::EXCITATORY, {}, "Find weight > 255 in proj with uid: {}", ""},
        {nan, 1, st::OutputType::EXCITATORY, {},
         "Weight nan of a synapse in projection with uid: {} is not a number; a synapse weight "
         "must lie within -255..255.",
         ""},
        {-inf, 1, st::OutputType::EXCITATORY, {}, "Find weight > 255 in proj with uid: {}", ""},
        {0.0F, 0, st::OutputType::EXCITATORY, {}, "dt <= 0 in projection with uid: {}", ""},
        {1.0F, 4063233, st::OutputType::EXCITATORY, {},
         fmt::format(fmt::runtime(too_long), 4063233, "{}"), ""},
        {0.0F, 4294967295U, st::OutputType::EXCITATORY, {},
         fmt::format(fmt::runtime(too_long), 4294967295U, "{}"), ""},
        {5.0F, 0, st::OutputType::INHIBITORY_CURRENT, {0, 0}, "",
         "error Find non EXCITATORY synapse in projection with uid: " + uid_text + "."},
    };
    for (const auto& c : cases) {
        DeltaParameters parameters;
        parameters.weight_ = c.weight;
        parameters.delay_ = c.delay;
        parameters.output_type_ = c.type;
        core::testing::LogCapture log;
        if (c.error.empty()) {
            EXPECT_EQ(backend.verify_synapse_parameters(parameters, uid), c.result) << c.weight;
            EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
            continue;
        }
        try {
            backend.verify_synapse_parameters(parameters, uid);
            ADD_FAILURE() << "accepted weight " << c.weight << " delay " << c.delay;
        } catch (const std::runtime_error& error) {
            // Error rows must match in full once the uid text fills the placeholder; their log is
            // not checked.
            EXPECT_EQ(std::string(error.what()), fmt::format(fmt::runtime(c.error), uid_text));
        }
    }
}

using ZorbiNetworkConversion = Fixture;

// Population 2 is tagged input yet counts as hidden. Projection 0, untagged from the nil UID, is
// hidden. Projection 1, tagged input, is input though its source is a loaded population.
// Projection 2, tagged output with the nil source, is filed as input. Projection 3, tagged hidden,
// is hidden.
TEST_F(ZorbiNetworkConversion, SortsByIoTypeTag) {
    const auto hidden = population(1);
    const auto output = tagged(population(1), IOType::output);
    const auto input_tagged_hidden = tagged(population(1), IOType::input);
    const core::UID nil(false);
    const auto untagged_nil = projection(nil, hidden.get_uid(), {});
    const auto tagged_input = tagged(projection(hidden.get_uid(), hidden.get_uid(), {}), IOType::input);
    const auto output_tag_nil = tagged(projection(nil, hidden.get_uid(), {}), IOType::output);
    const auto hidden_tag = tagged(projection(hidden.get_uid(), hidden.get_uid(), {}), IOType::hidden);
    backend.load_all_populations({hidden, output, input_tagged_hidden});
    backend.load_all_projections({untagged_nil, tagged_input, output_tag_nil, hidden_tag});
    backend.separate_populations();
    backend.separate_projections();
    EXPECT_EQ(Inspector::output_populations(backend), (std::vector<size_t>{1}));
    EXPECT_EQ(Inspector::hidden_populations(backend), (std::vector<size_t>{0, 2}));
    EXPECT_EQ(Inspector::input_projections(backend), (std::vector<size_t>{1, 2}));
    EXPECT_EQ(Inspector::hidden_projections(backend), (std::vector<size_t>{0, 3}));
}

// Vertices number the neurons of every population, output ones included, in load order: first
// takes 0 and 1, so out's neuron 0 is vertex 2, five in all. Input ids count distinct presynaptic
// lines in synapse order, 5 then 2, so the repeated 5 reuses id 0.
TEST_F(ZorbiNetworkConversion, AssignsVerticesAndIdentifiersInOrder) {
    const auto first = population(2);
    const auto out = tagged(population(3), IOType::output);
    const core::UID channel;
    const auto input = tagged(
        projection(core::UID(false), first.get_uid(), {synapse(5, 0), synapse(2, 1), synapse(5, 1)}),
        IOType::input);
    const auto hidden = projection(first.get_uid(), out.get_uid(), {synapse(0, 2, 7.0F, 2)});
    backend.load_all_populations({first, out});
    backend.load_all_projections({input, hidden});
    // Binding the channel before conversion is what gives the input projection its ids; unbound,
    // it gets none, as InputProjectionChannelRules shows.
    backend.subscribe<core::messaging::SpikeMessage>(input.get_uid(), {channel});
    convert();

    const auto& vertices = Inspector::hidden_vertices(backend);
    ASSERT_EQ(vertices.size(), 5U);
    EXPECT_EQ(vertices.at({first.get_uid(), 1}), 1U);
    EXPECT_EQ(vertices.at({out.get_uid(), 0}), 2U);
    const auto& inputs = Inspector::input_spike_ids(backend);
    ASSERT_EQ(inputs.size(), 2U);
    EXPECT_EQ(inputs.at({input.get_uid(), 5}).second, 0U);
    EXPECT_EQ(inputs.at({input.get_uid(), 2}).second, 1U);
    EXPECT_EQ(Inspector::channel_projections(backend).at(static_cast<std::string>(channel)),
              std::vector<core::UID>{input.get_uid()});
    const auto& outputs = Inspector::output_spike_neurons(backend);
    ASSERT_EQ(outputs.size(), 3U);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(outputs.at(i), (std::pair{out.get_uid(), i}));
}

// An untagged projection from the nil UID is hidden, and the nil UID names no population: its
// synapses find no source neuron and are skipped with their line.
TEST_F(ZorbiNetworkConversion, SynapsesFromTheNilUidOfAHiddenProjectionAreSkippedWithTheirLine) {
    const auto only = population(1);
    const auto from_nowhere = projection(core::UID(false), only.get_uid(), {synapse(0, 0)});
    backend.load_all_populations({only});
    backend.load_all_projections({from_nowhere});
    core::testing::LogCapture log;
    // The conversion carries on past the skipped synapse without throwing; only the logged line
    // shows it.
    convert();
    EXPECT_NE(log.text().find("error Can't found source population neuron: population " +
                              static_cast<std::string>(core::UID(false)) + " population_index 0"),
              std::string::npos);
}

// A projection whose population is not loaded is refused, as the CPU plug-in does, whether it
// has synapses or not and whether a channel feeds it or not.
TEST_F(ZorbiNetworkConversion, ProjectionsWithAPopulationNotLoadedAreRefused) {
    // Each row builds a stray projection touching a population loaded nowhere and expects
    // invalid_argument naming the projection, the role of the missing population and its UID. Rows
    // without synapses, and an input projection no channel feeds, are refused the same way.
    enum class Kind { hidden, input, input_without_channel };
    struct Case {
        Kind kind;
        bool missing_source;  // else the missing population is the target
        std::vector<testing::Synapse> synapses;
        const char* role;
    };
    const Case cases[] = {
        {Kind::hidden, false, {synapse(0, 0), synapse(0, 4)}, "postsynaptic"},
        {Kind::hidden, true, {synapse(0, 0)}, "presynaptic"},
        {Kind::hidden, false, {}, "postsynaptic"},
        {Kind::hidden, true, {}, "presynaptic"},
        {Kind::input, false, {synapse(0, 0)}, "postsynaptic"},
        {Kind::input_without_channel, false, {synapse(0, 0)}, "postsynaptic"},
    };
    for (const auto& c : cases) {
        std::shared_ptr<core::Backend> fresh = ZorbiBackend::create();
        auto& zorbi = static_cast<ZorbiBackend&>(*fresh);
        const auto only = population(2);
        const core::UID elsewhere;
        // Input rows take the nil UID as source, so their missing population is the target; hidden
        // rows put elsewhere on the side that missing_source picks.
        const core::UID source = c.kind != Kind::hidden ? core::UID(false)
                                 : c.missing_source     ? elsewhere
                                                        : only.get_uid();
        auto stray = projection(source, c.missing_source ? only.get_uid() : elsewhere, c.synapses);
        if (c.kind != Kind::hidden) stray = tagged(std::move(stray), IOType::input);
        if (c.kind == Kind::input) {
            zorbi.subscribe<core::messaging::SpikeMessage>(stray.get_uid(), {core::UID()});
        }
        // A sound projection beside it, so that the stray one is what is refused.
        const auto sound = projection(only.get_uid(), only.get_uid(), {synapse(0, 1)});
        zorbi.load_all_populations({only});
        zorbi.load_all_projections({sound, stray});
        try {
            convert_network(zorbi, std::make_unique<snn::ZorbiGraph>());
            ADD_FAILURE() << c.role << " " << c.synapses.size() << " accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(error.what(), fmt::format("projection {} has {} population {}, which is not "
                                                "loaded",
                                                stray.get_uid(), c.role, elsewhere));
        }
    }
}

// A synapse naming a neuron beyond a loaded population is refused, as the CPU plug-in does.
TEST_F(ZorbiNetworkConversion, IndexesBeyondALoadedPopulationAreRefused) {
    // The first synapse is in range, so the refused one is synapse 1; with 2 neurons, index 2 or 3
    // is beyond the population. The input row names only postsynaptic 5, its presynaptic 9 being
    // an input line rather than a population neuron.
    struct Case {
        bool input;
        size_t pre, post;
        std::string text;  // {0}: projection, {1}: the population named
    };
    const Case cases[] = {
        {false, 3, 0,
         "synapse 1 of projection {0} names presynaptic neuron 3, out of range: population {1} "
         "has 2 neurons"},
        {false, 0, 2,
         "synapse 1 of projection {0} names postsynaptic neuron 2, out of range: population {1} "
         "has 2 neurons"},
        {true, 9, 5,
         "synapse 1 of projection {0} names postsynaptic neuron 5, out of range: population {1} "
         "has 2 neurons"},
    };
    for (const auto& c : cases) {
        std::shared_ptr<core::Backend> fresh = ZorbiBackend::create();
        auto& zorbi = static_cast<ZorbiBackend&>(*fresh);
        const auto pair = population(2);
        auto wrong = projection(c.input ? core::UID(false) : pair.get_uid(), pair.get_uid(),
                                {synapse(0, 1), synapse(c.pre, c.post)});
        if (c.input) {
            wrong = tagged(std::move(wrong), IOType::input);
            zorbi.subscribe<core::messaging::SpikeMessage>(wrong.get_uid(), {core::UID()});
        }
        zorbi.load_all_populations({pair});
        zorbi.load_all_projections({wrong});
        try {
            convert_network(zorbi, std::make_unique<snn::ZorbiGraph>());
            ADD_FAILURE() << "accepted " << c.pre << " -> " << c.post;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(error.what(), fmt::format(fmt::runtime(c.text), wrong.get_uid(),
                                                pair.get_uid()));
        }
    }
}

// A model may bind one input channel to several input projections: the channel maps to all of
// them, each with its own input spike vertices.
TEST_F(ZorbiNetworkConversion, AChannelMapsToEveryInputProjectionItFeeds) {
    const auto target = population(2);
    const core::UID channel;
    const auto a =
        tagged(projection(core::UID(false), target.get_uid(), {synapse(0, 0)}), IOType::input);
    const auto b =
        tagged(projection(core::UID(false), target.get_uid(), {synapse(0, 1)}), IOType::input);
    backend.load_all_populations({target});
    backend.load_all_projections({a, b});
    backend.subscribe<core::messaging::SpikeMessage>(a.get_uid(), {channel});
    backend.subscribe<core::messaging::SpikeMessage>(b.get_uid(), {channel});
    convert();
    EXPECT_EQ(Inspector::channel_projections(backend).at(static_cast<std::string>(channel)),
              (std::vector<core::UID>{a.get_uid(), b.get_uid()}));
    const auto& inputs = Inspector::input_spike_ids(backend);
    EXPECT_EQ(inputs.at({a.get_uid(), 0}).second, 0U);
    EXPECT_EQ(inputs.at({b.get_uid(), 0}).second, 1U);
}

// With no subscription, conversion only logs and assigns no input ids. Two senders throw
// runtime_error, and a subscription whose senders were all removed throws logic_error. The last
// two calls run the input step alone on the graph the first conversion left.
TEST_F(ZorbiNetworkConversion, InputProjectionChannelRules) {
    const auto target = population(1);
    const auto input = tagged(projection(core::UID(false), target.get_uid(), {synapse(0, 0)}),
                              IOType::input);
    backend.load_all_populations({target});
    backend.load_all_projections({input});

    {
        core::testing::LogCapture log;
        convert();
        EXPECT_NE(log.text().find("Input projection with UID: " +
                                  static_cast<std::string>(input.get_uid()) +
                                  ", isn't connected to any input channel"),
                  std::string::npos);
        EXPECT_TRUE(Inspector::input_spike_ids(backend).empty());
    }
    auto& subscription =
        backend.subscribe<core::messaging::SpikeMessage>(input.get_uid(), {core::UID()});
    subscription.add_sender(core::UID());
    EXPECT_THROW(backend.convert_input_proj_to_zorbi_graph(graph), std::runtime_error);
    // Removing the first sender twice empties the set, whatever order it keeps them in.
    subscription.remove_sender(*subscription.get_senders().begin());
    subscription.remove_sender(*subscription.get_senders().begin());
    EXPECT_THROW(backend.convert_input_proj_to_zorbi_graph(graph), std::logic_error);
}

}  // namespace
}  // namespace ryn::backends::zorbi
