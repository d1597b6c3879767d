#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace snn {

// Failure of placement or mapping.
class placer_error : public std::exception {
public:
    explicit placer_error(std::string message);
    const char* what() const noexcept override;

private:
    std::string message_;
};

// The grid cannot hold the placement; `number` is the shortfall of cores where it is known, else 0.
class core_grid_configuration_error : public placer_error {
public:
    core_grid_configuration_error(std::string message, uint64_t number);
    uint64_t number() const noexcept { return number_; }

private:
    uint64_t number_;
};

// A graph vertex cannot be placed; `number` is that vertex.
class neuron_placement_error : public placer_error {
public:
    neuron_placement_error(std::string message, uint64_t number);
    uint64_t number() const noexcept { return number_; }

private:
    uint64_t number_;
};

// A refused operation on the placement graph, naming the vertices involved.
class graph_construction_error : public std::exception {
public:
    graph_construction_error(std::string message, std::optional<uint64_t> first,
                             std::optional<uint64_t> second);
    const char* what() const noexcept override;
    std::optional<uint64_t> first() const noexcept { return first_; }
    std::optional<uint64_t> second() const noexcept { return second_; }

private:
    std::string message_;
    std::optional<uint64_t> first_;
    std::optional<uint64_t> second_;
};

// Bad configuration or protocol of the inference front.
class inference_error : public std::exception {
public:
    explicit inference_error(std::string message);
    const char* what() const noexcept override;

private:
    std::string message_;
};

}  // namespace snn
