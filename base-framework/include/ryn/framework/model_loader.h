#pragma once

#include <ryn/core/backend.h>
#include <ryn/core/core.h>
#include <ryn/framework/io/input_channel.h>
#include <ryn/framework/io/output_channel.h>
#include <ryn/framework/model.h>

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ryn::framework {

// Loads a model into a backend and owns the channels it makes for the model's bindings.
class ModelLoader {
public:
    using InputChannelMap = std::unordered_map<core::UID, io::input::DataGenerator, core::uid_hash>;

    ModelLoader(std::shared_ptr<core::Backend> backend, InputChannelMap i_map)
        : backend_(std::move(backend)), i_map_(std::move(i_map)) {}
    ModelLoader(const ModelLoader&) = delete;
    ModelLoader& operator=(const ModelLoader&) = delete;
    ModelLoader(ModelLoader&&) = default;

    // Makes the model's channels on the backend's bus, tags the bound entities with their
    // "io_type", subscribes the backend to each input channel for its projections and moves the
    // model's populations and projections into the backend (the model keeps an empty network
    // with the same UID). Bindings to entities the network lacks, or an input channel without a
    // generator, throw std::invalid_argument before anything changes; a loader loads one model.
    void load(Model& model);

    std::vector<io::input::InputChannel>& get_inputs() { return in_channels_; }
    std::vector<io::output::OutputChannel>& get_outputs() { return out_channels_; }

    // Refuses (std::invalid_argument naming it and telling how to bind it to an output channel)
    // the first of `senders` that is a population of the loaded model that no output channel
    // reads: a backend sends the spikes of output populations only, so a spike observer of it
    // would receive nothing. Other senders (output populations, input channels, any other UID)
    // pass.
    void check_spike_senders(const std::vector<core::UID>& senders) const;

    // An unknown UID throws std::out_of_range naming it.
    io::input::InputChannel& get_input_channel(const core::UID& channel_uid);
    io::output::OutputChannel& get_output_channel(const core::UID& channel_uid);

    std::shared_ptr<core::Backend> get_backend() { return backend_; }

private:
    void gen_input_channel(Model& model, const core::UID& channel_uid,
                           const std::vector<core::UID>& projection_uids);
    void gen_output_channel(Model& model, const core::UID& channel_uid,
                            const std::vector<core::UID>& population_uids);

    core::BaseData base_;
    std::shared_ptr<core::Backend> backend_;
    InputChannelMap i_map_;
    std::vector<io::input::InputChannel> in_channels_;
    std::vector<io::output::OutputChannel> out_channels_;
    // The populations of the loaded model that no output channel reads.
    std::unordered_set<core::UID, core::uid_hash> unread_populations_;
};

}  // namespace ryn::framework
