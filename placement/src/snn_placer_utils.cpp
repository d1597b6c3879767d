/*
 * Names the vertex and edge kinds and builds two preset vertices that are not saved. It prints
 * neuron flags and params, and gives TestVertex a strict ordering and hashes so it can key both
 * ordered and unordered containers. The ordering compares field tuples lexicographically, flags
 * before params. The vertex hash packs the five flags into a small integer, folds the four params
 * into one value, and mixes both in a fixed order.
 */
#include <bitset>
#include <functional>
#include <tuple>

#include <snn/snn_placer_utils.h>

namespace snn {

std::string vertex_type_to_string(vertex_type type) {
    switch (type) {
        case vertex_type::input_spike:
            return "input_spike";
        case vertex_type::input_ns:
            return "input_ns";
        case vertex_type::output_spike:
            return "output_spike";
        case vertex_type::output_ns:
            return "output_ns";
        case vertex_type::hidden:
            return "hidden";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer.
    return "none";
}

std::string edge_type_to_string(source_type type) {
    switch (type) {
        case source_type::pos_spike:
            return "pos_spike";
        case source_type::neg_spike:
            return "neg_spike";
        case source_type::resend:
            return "resend";
        case source_type::ns:
            return "ns";
    }
    return "none";
}

TestVertex make_vertex_dt_resender() {
    TestVertex vertex;
    vertex.flags.is_reset = true;
    vertex.flags.do_not_save = true;
    vertex.params = {0, 1, 0, 0};
    return vertex;
}

TestVertex make_vertex_ns_resneder() {
    TestVertex vertex;
    vertex.flags.do_not_save = true;
    vertex.params = {0, 32000, 0, 0};
    return vertex;
}

std::ostream& operator<<(std::ostream& os, const PredefineNeuronFlags& flags) {
    // Each flag is widened to unsigned so it prints as a number, never as a character.
    return os << "is_diff: " << unsigned{flags.is_diff}
              << ", is_reset: " << unsigned{flags.is_reset}
              << ", leak_rev: " << unsigned{flags.leak_rev}
              << ", saturate: " << unsigned{flags.saturate}
              << ", do_not_save: " << unsigned{flags.do_not_save};
}

std::ostream& operator<<(std::ostream& os, const PredefineNeuronParams& params) {
    return os << "leak: " << params.leak << ", ath: " << params.ath << ", bth: " << params.bth
              << ", reset_value: " << params.reset_value;
}

std::ostream& operator<<(std::ostream& os, const TestVertex& vertex) {
    return os << "Neuron Flags: {" << vertex.flags << "}, "
              << "Neuron Params: {" << vertex.params << "}";
}

namespace {

auto as_tuple(const PredefineNeuronFlags& f) {
    return std::tuple(f.is_diff, f.is_reset, f.leak_rev, f.saturate, f.do_not_save);
}

auto as_tuple(const PredefineNeuronParams& p) {
    return std::tuple(p.leak, p.ath, p.bth, p.reset_value);
}

uint64_t combine(uint64_t seed, uint64_t value) {
    // Shifting the seed both ways spreads earlier values into every later step, so swapping two
    // params changes the result.
    return seed ^ (value + 0x9e3779b9ULL + (seed << 6) + (seed >> 2));
}

// Two rounds of xor-shift and multiply let each input bit reach many output bits, so nearby flag
// and param hashes land far apart.
uint64_t mix(uint64_t x) {
    x ^= x >> 32;
    x *= 0x0e9846af9b1a615dULL;
    x ^= x >> 32;
    x *= 0x0e9846af9b1a615dULL;
    x ^= x >> 28;
    return x;
}

}  // namespace

bool operator<(const PredefineNeuronFlags& a, const PredefineNeuronFlags& b) {
    return as_tuple(a) < as_tuple(b);
}

bool operator<(const PredefineNeuronParams& a, const PredefineNeuronParams& b) {
    return as_tuple(a) < as_tuple(b);
}

bool operator<(const TestVertex& a, const TestVertex& b) {
    // Params decide only when neither flags value is less, that is, when the flags are equal.
    if (a.flags < b.flags) return true;
    if (b.flags < a.flags) return false;
    return a.params < b.params;
}

size_t NeuronFlagsHash::operator()(const PredefineNeuronFlags& flags) const {
    std::string text;
    // The flags are written in field order and the bitset string constructor reads the first
    // character as the highest bit. Only do_not_save set gives "00001", value 1, and only is_diff
    // gives "10000", value 16.
    for (bool flag :
         {flags.is_diff, flags.is_reset, flags.leak_rev, flags.saturate, flags.do_not_save}) {
        text += flag ? '1' : '0';
    }
    return std::hash<std::bitset<5>>{}(std::bitset<5>(text));
}

size_t NeuronParamsHash::operator()(const PredefineNeuronParams& params) const {
    uint64_t seed = 0;
    // Leak passes through int64_t before uint64_t, so a negative signed leak is sign-extended
    // rather than zero-extended.
    seed = combine(seed, static_cast<uint64_t>(static_cast<int64_t>(params.leak)));
    seed = combine(seed, params.ath);
    seed = combine(seed, params.bth);
    seed = combine(seed, params.reset_value);
    return seed;
}

size_t TestVertexHash::operator()(const TestVertex& vertex) const {
    uint64_t seed = 31;
    // The flags hash is mixed in before the params hash, so both the parts and their order affect
    // the result.
    seed = mix(seed + 0x9e3779b9ULL + NeuronFlagsHash{}(vertex.flags));
    seed = mix(seed + 0x9e3779b9ULL + NeuronParamsHash{}(vertex.params));
    return seed;
}

}  // namespace snn
