#pragma once

#include <ryn/core/backend.h>
#include <ryn/core/core.h>
#include <ryn/core/messaging/messages.h>
#include <ryn/framework/model.h>
#include <ryn/framework/model_loader.h>
#include <ryn/framework/monitoring/observer.h>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace ryn::framework {

// Runs a model on a backend, on the calling thread, step by step: before step s it takes every
// message that arrived into the output channels and observers, asks the run predicate, and lets
// each input channel send its spikes for step s.
class ModelExecutor {
public:
    using SpikeHandlerFunction =
        std::function<core::messaging::SpikeData(std::vector<core::messaging::SpikeMessage>&)>;
    using ObserverVariant =
        std::variant<monitoring::MessageObserver<core::messaging::SpikeMessage>,
                     monitoring::MessageObserver<core::messaging::SynapticImpactMessage>>;

    // Loads the model into the backend (ModelLoader::load); the executor keeps no reference to
    // the model.
    ModelExecutor(Model& model, std::shared_ptr<core::Backend> backend,
                  ModelLoader::InputChannelMap i_map);
    ~ModelExecutor();

    // Runs while the predicate, called with each step number before the step, returns true (an
    // empty predicate runs until stop).
    void start(const core::Backend::RunPredicate& run_predicate);
    // Runs until stop.
    void start();
    // Ends the run after the current step.
    void stop();

    ModelLoader& get_loader() { return loader_; }
    std::shared_ptr<core::Backend> get_backend() { return loader_.get_backend(); }

    void start_learning() { get_backend()->start_learning(); }
    void stop_learning() { get_backend()->stop_learning(); }

    // Adds an observer with its own endpoint on the backend's bus, subscribed to messages of type
    // Message from the senders; it is updated before every step. A spike observer of a population
    // of the model that no output channel reads is refused (std::invalid_argument, nothing
    // added): backends send the spikes of output populations only.
    template <class Message>
    void add_observer(monitoring::MessageProcessor<Message>&& message_processor,
                      const std::vector<core::UID>& senders) {
        if constexpr (std::is_same_v<Message, core::messaging::SpikeMessage>) {
            loader_.check_spike_senders(senders);
        }
        const core::UID observer_uid(true);
        {
            auto backend = get_backend();
            observers_.emplace_back(
                monitoring::MessageObserver<Message>(backend->get_message_bus().create_endpoint(),
                                                     std::move(message_processor), observer_uid));
        }
        std::visit([&senders](auto& observer) { observer.subscribe(senders); }, observers_.back());
    }

    class SpikeMessageHandler;
    const std::vector<ObserverVariant>& get_observers() const { return observers_; }
    const std::vector<std::unique_ptr<SpikeMessageHandler>>& get_message_handlers() const {
        return message_handlers_;
    }

private:
    // Takes what arrived since the last call into the output channels and the observers.
    void receive_outputs();

    core::BaseData base_;
    ModelLoader loader_;
    std::vector<ObserverVariant> observers_;
    std::vector<std::unique_ptr<SpikeMessageHandler>> message_handlers_;
};

}  // namespace ryn::framework
