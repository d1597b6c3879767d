#include <ryn/framework/model_executor.h>

#include <stdexcept>

namespace ryn::framework {

// Declared for spike handlers that nothing adds yet; the executor only owns the empty list.
class ModelExecutor::SpikeMessageHandler {};

ModelExecutor::ModelExecutor(Model& model, std::shared_ptr<core::Backend> backend,
                             ModelLoader::InputChannelMap i_map)
    : loader_(std::move(backend), std::move(i_map)) {
    if (!loader_.get_backend()) {
        throw std::invalid_argument("model executor needs a backend");
    }
    loader_.load(model);
}

ModelExecutor::~ModelExecutor() = default;

void ModelExecutor::start(const core::Backend::RunPredicate& run_predicate) {
    const auto pre_step = [this, &run_predicate](core::Step step) {
        receive_outputs();
        if (run_predicate && !run_predicate(step)) {
            return false;
        }
        for (io::input::InputChannel& channel : loader_.get_inputs()) {
            channel.send(step);
        }
        return true;
    };
    get_backend()->start(pre_step, core::Backend::RunPredicate{});
    // The last step's messages, when the run ended by stop rather than by the predicate.
    receive_outputs();
}

void ModelExecutor::start() {
    start(core::Backend::RunPredicate{});
}

void ModelExecutor::stop() {
    get_backend()->stop();
}

void ModelExecutor::receive_outputs() {
    for (io::output::OutputChannel& channel : loader_.get_outputs()) {
        channel.update();
    }
    // By position, so that an observer that a processor adds meanwhile does not break the walk.
    for (size_t i = 0; i < observers_.size(); ++i) {
        std::visit([](auto& observer) { observer.update(); }, observers_[i]);
    }
}

}  // namespace ryn::framework
