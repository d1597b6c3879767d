/*
 * Records a model's channel bindings: input channels to projections and output channels to
 * populations, each added by emplace and handed back unchanged for the loader to read.
 */
#include <ryn/framework/model.h>

namespace ryn::framework {

void Model::add_input_channel(const core::UID& channel_uid, const core::UID& projection_uid) {
    in_channels_.emplace(channel_uid, projection_uid);
}

void Model::add_output_channel(const core::UID& channel_uid, const core::UID& population_uid) {
    out_channels_.emplace(channel_uid, population_uid);
}

const Model::ChannelBindings& Model::get_input_channels() const {
    return in_channels_;
}

const Model::ChannelBindings& Model::get_output_channels() const {
    return out_channels_;
}

}  // namespace ryn::framework
