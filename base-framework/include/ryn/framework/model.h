#pragma once

#include <ryn/core/core.h>
#include <ryn/framework/network.h>

#include <unordered_map>
#include <utility>

namespace ryn::framework {

// A network with the bindings of its input and output channels.
class Model {
public:
    // Channel UID to the UID of a projection it feeds (input) or a population it reads (output);
    // one channel may be bound to several entities.
    using ChannelBindings = std::unordered_multimap<core::UID, core::UID, core::uid_hash>;

    explicit Model(Network&& network) : network_(std::move(network)) {}

    void add_input_channel(const core::UID& channel_uid, const core::UID& projection_uid);
    void add_output_channel(const core::UID& channel_uid, const core::UID& population_uid);

    const ChannelBindings& get_input_channels() const;
    const ChannelBindings& get_output_channels() const;

    const core::UID& get_uid() const { return base_.uid_; }
    core::TagMap& get_tags() { return base_.tags_; }

    Network& get_network() { return network_; }
    const Network& get_network() const { return network_; }

private:
    core::BaseData base_;
    Network network_;
    ChannelBindings in_channels_;
    ChannelBindings out_channels_;
};

}  // namespace ryn::framework
