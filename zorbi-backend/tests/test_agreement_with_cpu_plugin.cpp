// The Zorbi plug-in against the CPU plug-in: both opened by path and run through the model
// executor on the same networks, their spikes compared step by step as sets. The Zorbi plug-in
// may refuse a network it cannot place; where the two run a network to different spikes, the
// reference rule with the chip's 16-bit wrap-around must explain the difference.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ryn/framework/testing/backend_conformance.h>

namespace {

using ryn::core::Step;
using ryn::core::UID;
using ryn::core::messaging::SpikeData;
using ryn::core::messaging::SpikeMessage;
using ryn::framework::Network;
using ryn::framework::testing::ConformanceCase;
using ryn::framework::testing::ReferenceInputs;
using ryn::framework::testing::ReferenceRule;
using ryn::framework::testing::ZorbiLifRecord;
using Population = ryn::core::Population<ryn::neuron_traits::ZorbiLIF>;
using Projection = ryn::core::Projection<ryn::synapse_traits::DeltaSynapse>;
using DeltaRecord = ryn::synapse_traits::synapse_parameters<ryn::synapse_traits::DeltaSynapse>;

// One spike message of a run: its send time, the position in the network of the population that
// sent it, and the neurons that spiked, ascending.
struct StepSpikes {
    Step step;
    size_t population;
    SpikeData neurons;
    bool operator==(const StepSpikes&) const = default;
};
using Spikes = std::vector<StepSpikes>;

void PrintTo(const StepSpikes& spikes, std::ostream* stream) {
    *stream << fmt::format("(step {}, population {}, [{}])", spikes.step, spikes.population,
                           fmt::join(spikes.neurons, " "));
}

std::vector<UID> population_uids(const Network& network) {
    std::vector<UID> uids;
    for (auto it = network.begin_populations(); it != network.end_populations(); ++it) {
        uids.push_back(std::visit([](const auto& p) { return p.get_uid(); }, *it));
    }
    return uids;
}

// Messages ordered by send time, then by population, with ascending indexes, as both the runs
// and the reference give them.
Spikes spikes_of(const std::vector<SpikeMessage>& messages, const Network& network) {
    const std::vector<UID> populations = population_uids(network);
    Spikes spikes;
    for (const SpikeMessage& message : messages) {
        const auto position =
            std::find(populations.begin(), populations.end(), message.header_.sender_uid_);
        spikes.push_back({message.header_.send_time_,
                          static_cast<size_t>(position - populations.begin()),
                          message.neuron_indexes_});
    }
    return spikes;
}

// The plug-ins and the placer log every run at length on the standard streams; while a plug-in
// runs they go to /dev/null, so that the report of a failure stays readable.
class QuietStandardStreams {
public:
    QuietStandardStreams() {
        flush();
        const int null = open("/dev/null", O_WRONLY);
        for (size_t i = 0; i < streams_.size(); ++i) {
            saved_[i] = dup(streams_[i]);
            dup2(null, streams_[i]);
        }
        close(null);
    }
    ~QuietStandardStreams() {
        flush();
        for (size_t i = 0; i < streams_.size(); ++i) {
            dup2(saved_[i], streams_[i]);
            close(saved_[i]);
        }
    }
    QuietStandardStreams(const QuietStandardStreams&) = delete;
    QuietStandardStreams& operator=(const QuietStandardStreams&) = delete;

private:
    static void flush() {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(stdout);
        std::fflush(stderr);
    }
    std::array<int, 2> streams_{STDOUT_FILENO, STDERR_FILENO};
    std::array<int, 2> saved_{};
};

// What a plug-in made of a network: its spikes, or the text of its refusal.
struct Outcome {
    Spikes spikes;
    std::optional<std::string> refusal;
};

Outcome run_on(const ConformanceCase& network, const char* plugin) {
    QuietStandardStreams quiet;
    try {
        return {spikes_of(ryn::framework::testing::run_conformance_case(network, plugin),
                          network.network),
                std::nullopt};
    } catch (const std::exception& error) {
        return {{}, error.what()};
    }
}

Spikes reference_spikes(const ConformanceCase& network, ReferenceRule rule) {
    ReferenceInputs inputs;
    for (const auto& input : network.inputs) inputs.emplace(input.projection, input.generator);
    return spikes_of(
        ryn::framework::testing::simulate_reference(network.network, inputs, network.steps, rule),
        network.network);
}

// Names the first message in which `actual` differs from `expected`.
void expect_spikes(const Spikes& actual, const Spikes& expected, const std::string& what) {
    const auto [a, e] =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    if (a == actual.end() && e == expected.end()) return;
    ADD_FAILURE() << what << " differ first at message " << (a - actual.begin()) << ": "
                  << (a == actual.end() ? "none" : testing::PrintToString(*a)) << ", expected "
                  << (e == expected.end() ? "none" : testing::PrintToString(*e));
}

Population population(std::vector<ZorbiLifRecord> records) {
    const size_t size = records.size();
    return Population(
        [records = std::move(records)](size_t i) { return std::optional(records[i]); }, size);
}

Projection::Synapse synapse(size_t pre, size_t post, float weight, uint32_t delay = 1) {
    DeltaRecord record;
    record.weight_ = weight;
    record.delay_ = delay;
    return {record, pre, post};
}

Projection projection(const UID& pre, const UID& post, std::vector<Projection::Synapse> synapses) {
    const size_t size = synapses.size();
    return Projection(
        pre, post,
        [synapses = std::move(synapses)](size_t i) { return std::optional(synapses[i]); }, size);
}

ryn::framework::io::input::DataGenerator line_0_at(std::vector<Step> steps) {
    return [steps = std::move(steps)](Step step) {
        return std::find(steps.begin(), steps.end(), step) != steps.end() ? SpikeData{0}
                                                                          : SpikeData{};
    };
}

// One population fed by one input projection from one channel, which sends line 0 at `steps`.
struct OneInputNetwork {
    ConformanceCase network;
    UID population;
};

OneInputNetwork one_input(std::vector<ZorbiLifRecord> records,
                          std::vector<Projection::Synapse> input_synapses,
                          std::vector<Step> input_steps, Step steps) {
    OneInputNetwork result;
    Population neurons = population(std::move(records));
    result.population = neurons.get_uid();
    Projection input = projection(UID(false), neurons.get_uid(), std::move(input_synapses));
    result.network.inputs.push_back({UID(), input.get_uid(), line_0_at(std::move(input_steps))});
    result.network.network.add_population(std::move(neurons));
    result.network.network.add_projection(std::move(input));
    result.network.steps = steps;
    return result;
}

Spikes every_step_from_1_to(Step last) {
    Spikes spikes;
    for (Step step = 1; step <= last; ++step) spikes.push_back({step, 0, {0}});
    return spikes;
}

// The cases of the comparison that found the faults: each network with the spikes of the CPU
// plug-in, and the Zorbi plug-in's refusal or none (it then gives the same spikes).
struct AgreementCase {
    const char* name;
    std::function<OneInputNetwork()> network;
    Spikes expected;
    // Formatted with the population's UID; empty: the Zorbi plug-in runs the network.
    std::string refusal;
};

const std::vector<AgreementCase>& agreement_cases() {
    static const std::vector<AgreementCase> cases = {
        {"one input channel bound to two input projections",
         [] {
             OneInputNetwork result;
             Population neurons = population({ZorbiLifRecord{}, ZorbiLifRecord{}});
             Projection a = projection(UID(false), neurons.get_uid(), {synapse(0, 0, 1)});
             Projection b = projection(UID(false), neurons.get_uid(), {synapse(0, 1, 1)});
             const UID line;
             result.network.inputs = {{line, a.get_uid(), line_0_at({0, 4, 8})},
                                      {line, b.get_uid(), line_0_at({0, 4, 8})}};
             result.population = neurons.get_uid();
             result.network.network.add_population(std::move(neurons));
             result.network.network.add_projection(std::move(a));
             result.network.network.add_projection(std::move(b));
             result.network.steps = 10;
             return result;
         },
         {{1, 0, {0, 1}}, {5, 0, {0, 1}}, {9, 0, {0, 1}}},
         ""},
        {"parallel synapses of an input line with 60 other synapses, partial sum 311, total 64",
         [] {
             // Neuron 0 fires on every input (64 reaches its threshold), the others on every
             // second one.
             std::vector<ZorbiLifRecord> records(61, {.activation_threshold_ = 2});
             records[0].activation_threshold_ = 64;
             // Made as synapses 0, 16 and 31, the three parallel synapses come out of a sort by
             // delay alone as 197, 114, -247.
             std::vector<Projection::Synapse> synapses;
             for (size_t n = 1; n <= 60; ++n) synapses.push_back(synapse(0, n, 1));
             synapses.insert(synapses.begin(), synapse(0, 0, -247));
             synapses.insert(synapses.begin() + 16, synapse(0, 0, 114));
             synapses.insert(synapses.begin() + 31, synapse(0, 0, 197));
             return one_input(records, synapses, {0, 4, 8}, 10);
         },
         {{1, 0, {0}},
          {5, 0, {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                  16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
                  32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
                  48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60}},
          {9, 0, {0}}},
         ""},
        {"parallel synapses of a neuron, partial sum 311, total 64",
         [] {
             OneInputNetwork result =
                 one_input({{.activation_threshold_ = 1}, {.activation_threshold_ = 64}},
                           {synapse(0, 0, 1)}, {0}, 5);
             const UID neurons = result.population;
             result.network.network.add_projection(projection(
                 neurons, neurons,
                 {synapse(0, 1, 197, 2), synapse(0, 1, 114, 2), synapse(0, 1, -247, 2)}));
             return result;
         },
         {{1, 0, {0}}, {3, 0, {1}}},
         ""},
        // Reset to 40000, the neuron stays above its threshold; the chip would reset it to
        // 40000 - 65536 = -25536.
        {"reset value 40000",
         [] {
             return one_input({{.activation_threshold_ = 100, .potential_reset_value_ = 40000}},
                              {synapse(0, 0, 200)}, {0}, 5);
         },
         every_step_from_1_to(5),
         "neuron 0 of population {} has potential_reset_value_ 40000, out of range 0..32767"},
        // A leak of 255 a step reaches 40000 in step 156; the chip's potential wraps around at
        // 32767 before.
        {"activation threshold 40000",
         [] {
             return one_input({{.activation_threshold_ = 40000, .potential_leak_ = 255}},
                              {synapse(0, 0, 1)}, {}, 160);
         },
         {{157, 0, {0}}},
         "neuron 0 of population {} has activation_threshold_ 40000, out of range 0..32767"},
        {"negative activation threshold 40000",
         [] {
             // The potential falls below -40000 in step 156.
             const ZorbiLifRecord neuron{.leak_rev_ = false,
                                         .activation_threshold_ = 1,
                                         .negative_activation_threshold_ = 40000,
                                         .potential_leak_ = -255};
             return one_input({neuron}, {synapse(0, 0, 1)}, {}, 200);
         },
         {},
         "neuron 0 of population {} has negative_activation_threshold_ 40000, out of range "
         "0..32767"},
        // The largest values the chip holds: every step starts at 32767 and spikes.
        {"thresholds and reset value 32767",
         [] {
             const ZorbiLifRecord neuron{.do_not_save_ = true,
                                         .activation_threshold_ = 32767,
                                         .negative_activation_threshold_ = 32767,
                                         .potential_reset_value_ = 32767};
             return one_input({neuron}, {synapse(0, 0, 1)}, {}, 5);
         },
         every_step_from_1_to(5), ""},
    };
    return cases;
}

TEST(ZorbiAgainstCpuPlugin, CasesThatOnceDiffered) {
    for (const AgreementCase& c : agreement_cases()) {
        SCOPED_TRACE(c.name);
        const OneInputNetwork network = c.network();
        const Outcome cpu = run_on(network.network, RYN_CPU_BACKEND_PATH);
        ASSERT_FALSE(cpu.refusal) << *cpu.refusal;
        expect_spikes(cpu.spikes, c.expected, "CPU plug-in spikes");
        const Outcome zorbi = run_on(network.network, RYN_ZORBI_PLUGIN_PATH);
        if (c.refusal.empty()) {
            if (zorbi.refusal) {
                ADD_FAILURE() << "Zorbi plug-in refused: " << *zorbi.refusal;
                continue;
            }
            expect_spikes(zorbi.spikes, c.expected, "Zorbi plug-in spikes");
            continue;
        }
        const std::string refusal = fmt::format(fmt::runtime(c.refusal), network.population);
        if (!zorbi.refusal) {
            ADD_FAILURE() << "Zorbi plug-in ran the network; expected the refusal " << refusal;
            continue;
        }
        EXPECT_NE(zorbi.refusal->find(refusal), std::string::npos) << *zorbi.refusal;
    }
}

// A random network over the ranges of the comparison that found the faults, kept small so that
// dozens run in seconds: 1-5 populations of 1-10 neurons with records of every flag
// combination, integer weights within +-255, delays 1-1024 (mostly short), parallel synapses now
// and then, random input lines, and now and then one channel bound to two input projections.
struct RandomNetwork {
    ConformanceCase network;
    // Some group of parallel synapses (one source, one target, one delay) sums beyond +-255.
    bool parallel_total_out_of_range = false;
    bool shared_channel = false;
};

RandomNetwork random_network(uint64_t seed) {
    std::mt19937_64 random(seed);
    const auto uniform = [&random](int64_t low, int64_t high) {
        return std::uniform_int_distribution<int64_t>(low, high)(random);
    };
    const auto chance = [&random](double p) { return std::bernoulli_distribution(p)(random); };
    const auto bounded = [&](int64_t usual, int64_t low, int64_t high) {
        return chance(0.8) ? uniform(std::max<int64_t>(low, -usual), usual) : uniform(low, high);
    };

    std::vector<Population> populations;
    for (int64_t count = uniform(1, 5); count > 0; --count) {
        std::vector<ZorbiLifRecord> records(static_cast<size_t>(uniform(1, 10)));
        for (ZorbiLifRecord& neuron : records) {
            neuron.is_diff_ = chance(0.5);
            neuron.is_reset_ = chance(0.5);
            neuron.leak_rev_ = chance(0.5);
            neuron.saturate_ = chance(0.5);
            neuron.do_not_save_ = chance(0.5);
            neuron.activation_threshold_ = static_cast<uint16_t>(bounded(400, 0, 32767));
            neuron.negative_activation_threshold_ = static_cast<uint16_t>(bounded(600, 0, 32767));
            neuron.potential_leak_ = static_cast<int16_t>(bounded(8, -32768, 32767));
            neuron.potential_reset_value_ = static_cast<uint16_t>(bounded(50, 0, 32767));
        }
        populations.push_back(population(std::move(records)));
    }

    // Projections into each population: one from input lines (always into the first), and one
    // from each population, each now and then; a population without any gets an input one.
    struct Plan {
        std::optional<size_t> pre;  // none: an input projection
        size_t post;
        size_t sources;  // input lines or presynaptic neurons
        std::vector<Projection::Synapse> synapses;
    };
    std::vector<Plan> plans;
    for (size_t post = 0; post < populations.size(); ++post) {
        const size_t first = plans.size();
        if (post == 0 || chance(0.5)) {
            plans.push_back({std::nullopt, post, static_cast<size_t>(uniform(1, 6)), {}});
        }
        for (size_t pre = 0; pre < populations.size(); ++pre) {
            if (chance(0.4)) plans.push_back({pre, post, populations[pre].size(), {}});
        }
        if (plans.size() == first) {
            plans.push_back({std::nullopt, post, static_cast<size_t>(uniform(1, 6)), {}});
        }
    }
    const auto delay = [&]() -> uint32_t {
        // A long delay makes a long run; one network in about ten has one.
        const int64_t kind = uniform(0, 999);
        if (kind < 800) return static_cast<uint32_t>(uniform(1, 3));
        if (kind < 995) return static_cast<uint32_t>(uniform(4, 40));
        return static_cast<uint32_t>(uniform(41, 1024));
    };
    const auto weight = [&]() {
        return static_cast<float>(chance(0.6) ? uniform(1, 255) : -uniform(1, 255));
    };
    // Each neuron gets 1-5 synapses from distinct sources; now and then one of them gets one or
    // two parallel synapses, whose total mostly stays within +-255.
    uint32_t longest_delay = 1;
    for (size_t post = 0; post < populations.size(); ++post) {
        std::vector<std::pair<Plan*, size_t>> sources;
        for (Plan& plan : plans) {
            if (plan.post != post) continue;
            for (size_t pre = 0; pre < plan.sources; ++pre) sources.emplace_back(&plan, pre);
        }
        for (size_t neuron = 0; neuron < populations[post].size(); ++neuron) {
            const auto fan_in = std::min<size_t>(sources.size(), uniform(1, 5));
            for (size_t k = 0; k < fan_in; ++k) {
                std::swap(sources[k], sources[uniform(k, sources.size() - 1)]);
                const auto [plan, pre] = sources[k];
                const uint32_t d = delay();
                longest_delay = std::max(longest_delay, d);
                float total = weight();
                plan->synapses.push_back(synapse(pre, neuron, total, d));
                if (!chance(0.05)) continue;
                for (int64_t more = uniform(1, 2); more > 0; --more) {
                    const auto t = static_cast<int64_t>(total);
                    const float parallel = chance(0.85) ? uniform(std::max<int64_t>(-255, -255 - t),
                                                                  std::min<int64_t>(255, 255 - t))
                                                        : weight();
                    total += parallel;
                    plan->synapses.push_back(synapse(pre, neuron, parallel, d));
                }
            }
        }
    }

    RandomNetwork result;
    for (const Plan& plan : plans) {
        std::map<std::tuple<size_t, size_t, uint32_t>, float> totals;
        for (const auto& [parameters, pre, post] : plan.synapses) {
            totals[{pre, post, parameters.delay_}] += parameters.weight_;
        }
        for (const auto& [group, total] : totals) {
            result.parallel_total_out_of_range |= total < -255 || total > 255;
        }
    }

    // Each input projection has a channel of its own, except that now and then the second
    // shares the first's; a channel sends each of its lines in a step with one chance.
    std::vector<const Plan*> inputs;
    for (const Plan& plan : plans) {
        if (!plan.pre) inputs.push_back(&plan);
    }
    const bool shared = inputs.size() >= 2 && chance(0.5);
    result.shared_channel = shared;
    const double rate = static_cast<double>(uniform(1, 5)) / 10.0;
    const Step steps = longest_delay <= 40 ? 60 : longest_delay + 20;
    const auto channel_lines = [&](size_t lines) {
        auto table = std::make_shared<std::vector<SpikeData>>(steps);
        for (SpikeData& step : *table) {
            for (uint32_t line = 0; line < lines; ++line) {
                if (chance(rate)) step.push_back(line);
            }
        }
        return [table](Step step) { return step < table->size() ? (*table)[step] : SpikeData{}; };
    };
    std::vector<std::pair<UID, ryn::framework::io::input::DataGenerator>> channels;
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (shared && i == 1) {
            channels.push_back(channels[0]);
            continue;
        }
        const size_t lines = shared && i == 0 ? std::max(inputs[0]->sources, inputs[1]->sources)
                                              : inputs[i]->sources;
        channels.emplace_back(UID(), channel_lines(lines));
    }

    std::vector<UID> uids;
    for (const Population& p : populations) uids.push_back(p.get_uid());
    for (Population& p : populations) result.network.network.add_population(std::move(p));
    size_t input = 0;
    for (const Plan& plan : plans) {
        Projection made =
            projection(plan.pre ? uids[*plan.pre] : UID(false), uids[plan.post], plan.synapses);
        if (!plan.pre) {
            result.network.inputs.push_back(
                {channels[input].first, made.get_uid(), channels[input].second});
            ++input;
        }
        result.network.network.add_projection(std::move(made));
    }
    result.network.steps = steps;
    return result;
}

// Refusals of networks that the chip's grid cannot hold, which the Zorbi plug-in may give.
bool placement_limit(const std::string& refusal) {
    for (const char* limit :
         {"Can't map intercore ns", "Allocate more cores than", "Can't place graph vertex"}) {
        if (refusal.find(limit) != std::string::npos) return true;
    }
    return false;
}

// The number of random networks: 50, or RYN_ZORBI_AGREEMENT_NETWORKS for a longer run. Most of
// the time goes into the golden model's grid of 256 cores, which every start of the Zorbi
// plug-in builds anew.
uint64_t random_network_count() {
    const char* count = std::getenv("RYN_ZORBI_AGREEMENT_NETWORKS");
    return count != nullptr ? std::strtoull(count, nullptr, 10) : 50;
}

TEST(ZorbiAgainstCpuPlugin, RandomNetworksAgreeUnlessTheWrapAroundExplainsIt) {
    std::map<std::string, size_t> tally;
    const uint64_t networks = random_network_count();
    for (uint64_t seed = 1; seed <= networks; ++seed) {
        SCOPED_TRACE(fmt::format("random network of seed {}", seed));
        const RandomNetwork random = random_network(seed);
        if (random.shared_channel) ++tally["with one channel bound to two input projections"];
        const Outcome cpu = run_on(random.network, RYN_CPU_BACKEND_PATH);
        if (cpu.refusal) {
            ADD_FAILURE() << "CPU plug-in refused: " << *cpu.refusal;
            continue;
        }
        const Outcome zorbi = run_on(random.network, RYN_ZORBI_PLUGIN_PATH);
        if (random.parallel_total_out_of_range) {
            ++tally["refused: parallel synapses sum beyond +-255"];
            EXPECT_TRUE(zorbi.refusal &&
                        zorbi.refusal->find("Parallel edges between vertex") != std::string::npos)
                << zorbi.refusal.value_or("no refusal");
            continue;
        }
        if (zorbi.refusal) {
            ++tally["refused: placement limit"];
            EXPECT_TRUE(placement_limit(*zorbi.refusal)) << *zorbi.refusal;
            continue;
        }
        if (zorbi.spikes == cpu.spikes) {
            ++tally["same spikes"];
            continue;
        }
        ++tally["different spikes, explained by the 16-bit wrap-around"];
        expect_spikes(
            cpu.spikes,
            reference_spikes(random.network, ryn::framework::testing::reference_zorbi_lif),
            "CPU plug-in and reference spikes");
        expect_spikes(
            zorbi.spikes,
            reference_spikes(random.network, ryn::framework::testing::reference_zorbi_lif_16_bit),
            "Zorbi plug-in and 16-bit reference spikes");
    }
    for (const auto& [outcome, count] : tally) {
        std::cout << outcome << ": " << count << " of " << networks << " networks\n";
    }
}

}  // namespace
