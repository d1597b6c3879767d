/*
 * Defines the placer's exception types, each owning its message and returning it from what(). The
 * core grid and neuron placement errors extend placer_error with one number. The graph
 * construction and inference errors keep their own message, and graph construction also carries
 * two optional numbers.
 */
#include <snn/zorbi_error.h>

#include <utility>

namespace snn {

placer_error::placer_error(std::string message) : message_(std::move(message)) {}

const char* placer_error::what() const noexcept {
    // The pointer refers into message_ and stays valid as long as the exception object lives.
    return message_.c_str();
}

core_grid_configuration_error::core_grid_configuration_error(std::string message, uint64_t number)
    : placer_error(std::move(message)), number_(number) {}

neuron_placement_error::neuron_placement_error(std::string message, uint64_t number)
    : placer_error(std::move(message)), number_(number) {}

graph_construction_error::graph_construction_error(std::string message,
                                                   std::optional<uint64_t> first,
                                                   std::optional<uint64_t> second)
    : message_(std::move(message)), first_(first), second_(second) {}

const char* graph_construction_error::what() const noexcept {
    // This class stores its own message_ and answers what() itself, not through placer_error.
    return message_.c_str();
}

inference_error::inference_error(std::string message) : message_(std::move(message)) {}

const char* inference_error::what() const noexcept {
    return message_.c_str();
}

}  // namespace snn
