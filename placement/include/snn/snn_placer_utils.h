#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace snn {

// The flags of one processor neuron that the network decides (the placer sets the others).
struct PredefineNeuronFlags {
    bool is_diff = false;
    bool is_reset = false;
    bool leak_rev = false;
    bool saturate = false;
    bool do_not_save = false;
};

struct PredefineNeuronParams {
    int16_t leak = 0;
    uint16_t ath = 0;  // threshold of the positive spike
    uint16_t bth = 0;  // threshold of the negative spike
    uint16_t reset_value = 0;
};

// The configuration of one hidden graph vertex, copied unchanged into its core.
struct TestVertex {
    PredefineNeuronFlags flags;
    PredefineNeuronParams params;
};

enum class vertex_type : uint32_t {
    input_spike = 0,
    input_ns = 1,
    output_spike = 2,
    output_ns = 3,
    hidden = 4,
};

enum class source_type : uint32_t {
    pos_spike = 0,
    neg_spike = 1,
    resend = 2,
    ns = 3,
};

enum class core_grid_type : uint32_t {
    plain = 0,      // a rectangular grid of cores
    chips_4x4 = 1,  // a grid made of chips of 4 by 4 cores
};

std::string vertex_type_to_string(vertex_type type);
std::string edge_type_to_string(source_type type);

// Relay that re-sends a spike after 30 ticks, splitting delays above what a spike target holds.
TestVertex make_vertex_dt_resender();
// Part of a split neuron that forwards its partial sum as a neuron state.
TestVertex make_vertex_ns_resneder();

std::ostream& operator<<(std::ostream& os, const PredefineNeuronFlags& flags);
std::ostream& operator<<(std::ostream& os, const PredefineNeuronParams& params);
std::ostream& operator<<(std::ostream& os, const TestVertex& vertex);

bool operator<(const PredefineNeuronFlags& a, const PredefineNeuronFlags& b);
bool operator<(const PredefineNeuronParams& a, const PredefineNeuronParams& b);
bool operator<(const TestVertex& a, const TestVertex& b);

struct NeuronFlagsHash {
    size_t operator()(const PredefineNeuronFlags& flags) const;
};

struct NeuronParamsHash {
    size_t operator()(const PredefineNeuronParams& params) const;
};

struct TestVertexHash {
    size_t operator()(const TestVertex& vertex) const;
};

}  // namespace snn
