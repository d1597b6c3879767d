/*
 * Turns a Model into live channels on a backend. load first checks every binding: each input
 * channel needs a non-empty generator, and each bound projection and population must be in the
 * network. Only when all checks pass does it tag the bound entities and create the channels with
 * their subscriptions. It then records the populations that no output channel reads, and finally
 * hands the network to the backend. check_spike_senders uses that record to refuse observers that
 * would never receive anything, and the get_*_channel lookups return channels by reference.
 */
#include <fmt/format.h>
#include <ryn/framework/model_loader.h>

#include <algorithm>
#include <stdexcept>
#include <variant>

namespace ryn::framework {

namespace {

using core::messaging::SpikeMessage;

// Each channel of the bindings with its entities, channels in the order they first appear.
std::vector<std::pair<core::UID, std::vector<core::UID>>> group_by_channel(
    const Model::ChannelBindings& bindings) {
    // A linear search per binding keeps channels in the order they first appear: bindings (a, p1),
    // (b, p2), (a, p3) give [(a, [p1, p3]), (b, [p2])].
    std::vector<std::pair<core::UID, std::vector<core::UID>>> channels;
    for (const auto& binding : bindings) {
        // Named, not a structured binding: lambdas in clang 14 cannot capture those.
        const core::UID& channel_uid = binding.first;
        const core::UID& entity_uid = binding.second;
        auto group = std::find_if(channels.begin(), channels.end(),
                                  [&](const auto& entry) { return entry.first == channel_uid; });
        if (group == channels.end()) {
            channels.emplace_back(channel_uid, std::vector<core::UID>{});
            group = std::prev(channels.end());
        }
        group->second.push_back(entity_uid);
    }
    return channels;
}

// The network holds variants, so each entity's UID is read from whichever alternative it holds.
template <class Iterator>
Iterator find_entity(Iterator first, Iterator last, const core::UID& uid) {
    return std::find_if(first, last, [&uid](const auto& entity) {
        return std::visit([&uid](const auto& alternative) { return alternative.get_uid() == uid; },
                          entity);
    });
}

// Sets the io-type tag on the held alternative, replacing any earlier value.
template <class Iterator>
void tag_entity(Iterator entity, core::tags::IOType io_type) {
    std::visit(
        [io_type](auto& alternative) { alternative.get_tags()[core::tags::io_type_tag] = io_type; },
        *entity);
}

}  // namespace

void ModelLoader::load(Model& model) {
    if (!backend_) {
        throw std::invalid_argument("model loader has no backend to load the model into");
    }
    if (!in_channels_.empty() || !out_channels_.empty()) {
        // The channels are handed out by reference; a second model would move them.
        throw std::logic_error(
            fmt::format("model loader {} has loaded a model already", base_.uid_));
    }
    Network& network = model.get_network();
    const auto inputs = group_by_channel(model.get_input_channels());
    const auto outputs = group_by_channel(model.get_output_channels());
    for (const auto& [channel_uid, projection_uids] : inputs) {
        const auto generator = i_map_.find(channel_uid);
        // A generator that is present but empty counts as missing.
        if (generator == i_map_.end() || !generator->second) {
            throw std::invalid_argument(
                fmt::format("input channel {} of model {} has no input generator", channel_uid,
                            model.get_uid()));
        }
        for (const core::UID& projection_uid : projection_uids) {
            // Validation runs over all channels before any channel is made, so a bad binding
            // throws while the loader and the network are still untouched.
            if (find_entity(network.begin_projections(), network.end_projections(),
                            projection_uid) == network.end_projections()) {
                throw std::invalid_argument(fmt::format(
                    "input channel {} is bound to projection {}, which network {} does not hold",
                    channel_uid, projection_uid, network.get_uid()));
            }
        }
    }
    for (const auto& [channel_uid, population_uids] : outputs) {
        for (const core::UID& population_uid : population_uids) {
            if (find_entity(network.begin_populations(), network.end_populations(),
                            population_uid) == network.end_populations()) {
                throw std::invalid_argument(fmt::format(
                    "output channel {} is bound to population {}, which network {} does not hold",
                    channel_uid, population_uid, network.get_uid()));
            }
        }
    }

    // Only after every check has passed; from here on, the network's entities are tagged and the
    // backend holds the subscriptions.
    for (const auto& [channel_uid, projection_uids] : inputs) {
        gen_input_channel(model, channel_uid, projection_uids);
    }
    for (const auto& [channel_uid, population_uids] : outputs) {
        gen_output_channel(model, channel_uid, population_uids);
    }

    // Starts from every population in the network and removes those bound to an output channel;
    // what remains is what check_spike_senders refuses.
    for (auto it = network.begin_populations(); it != network.end_populations(); ++it) {
        unread_populations_.insert(
            std::visit([](const auto& population) { return population.get_uid(); }, *it));
    }
    for (const auto& [channel_uid, population_uids] : outputs) {
        for (const core::UID& population_uid : population_uids) {
            unread_populations_.erase(population_uid);
        }
    }

    // The backend keeps what it needs in a form of its own, so the model's network is released
    // rather than kept twice; a backend that refuses the network hands it back to the model, and
    // the loader stays empty.
    Network loaded = std::move(network);
    try {
        backend_->load_all_populations(loaded.get_populations());
        backend_->load_all_projections(loaded.get_projections());
    } catch (...) {
        // Puts the network back into the model and empties the channel lists, so a later load is
        // not refused as a second model.
        network = std::move(loaded);
        in_channels_.clear();
        out_channels_.clear();
        unread_populations_.clear();
        throw;
    }
}

void ModelLoader::check_spike_senders(const std::vector<core::UID>& senders) const {
    for (const core::UID& sender : senders) {
        // For example, with populations P and Q and only P bound to an output channel, an observer
        // of Q throws here, while an observer of P passes.
        if (unread_populations_.contains(sender)) {
            throw std::invalid_argument(fmt::format(
                "population {0} is not an output population of the model, and a backend sends "
                "the spikes of output populations only, so a spike observer of it would receive "
                "nothing; bind it to an output channel before the model is loaded: "
                "model.add_output_channel(channel_uid, {0})",
                sender));
        }
    }
}

void ModelLoader::gen_input_channel(Model& model, const core::UID& channel_uid,
                                    const std::vector<core::UID>& projection_uids) {
    Network& network = model.get_network();
    for (const core::UID& projection_uid : projection_uids) {
        tag_entity(
            find_entity(network.begin_projections(), network.end_projections(), projection_uid),
            core::tags::IOType::input);
        // Routes spike messages sent under channel_uid to this projection, which is how the
        // channel's input reaches the network.
        backend_->subscribe<SpikeMessage>(projection_uid, {channel_uid});
    }
    // at() cannot fail here, because load checked the generator for every input channel before
    // calling this.
    in_channels_.emplace_back(channel_uid, backend_->get_message_bus().create_endpoint(),
                              i_map_.at(channel_uid));
}

void ModelLoader::gen_output_channel(Model& model, const core::UID& channel_uid,
                                     const std::vector<core::UID>& population_uids) {
    Network& network = model.get_network();
    for (const core::UID& population_uid : population_uids) {
        tag_entity(
            find_entity(network.begin_populations(), network.end_populations(), population_uid),
            core::tags::IOType::output);
    }
    core::MessageEndpoint endpoint = backend_->get_message_bus().create_endpoint();
    // The endpoint takes spike messages from the bound populations, filed under channel_uid.
    endpoint.subscribe<SpikeMessage>(channel_uid, population_uids);
    out_channels_.emplace_back(channel_uid, std::move(endpoint));
}

io::input::InputChannel& ModelLoader::get_input_channel(const core::UID& channel_uid) {
    // A linear search over the channels; an unknown UID throws out_of_range and never returns an
    // end iterator.
    const auto found =
        std::find_if(in_channels_.begin(), in_channels_.end(),
                     [&](const auto& channel) { return channel.get_uid() == channel_uid; });
    if (found == in_channels_.end()) {
        throw std::out_of_range(fmt::format("model loader {} holds no input channel with UID {}",
                                            base_.uid_, channel_uid));
    }
    return *found;
}

io::output::OutputChannel& ModelLoader::get_output_channel(const core::UID& channel_uid) {
    const auto found =
        std::find_if(out_channels_.begin(), out_channels_.end(),
                     [&](const auto& channel) { return channel.get_uid() == channel_uid; });
    if (found == out_channels_.end()) {
        throw std::out_of_range(fmt::format("model loader {} holds no output channel with UID {}",
                                            base_.uid_, channel_uid));
    }
    return *found;
}

}  // namespace ryn::framework
