/*
 * A second, literal implementation of a core's neuron update, reading each neuron's configuration
 * by fixed byte offsets. NeuronTick folds every non-zero entry of a scheduler slot into the
 * neuron's potential, then applies the state extension, leak and both thresholds, and posts
 * packets through the core. ProcessNeuron runs one neuron and records whether it spiked. After
 * neuron 511 it clears the current slot and advances the core's tick modulo 32. The Tick overloads
 * drive one core, or every core of a simulation interleaved neuron by neuron.
 */
#include "literal_gm_core.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velk::literal {

namespace {

// Little-endian 16-bit read; bytes 0x34, 0x12 give 0x1234.
uint16_t Read16(const NeuronConfiguration& cfg, std::size_t offset) {
    return static_cast<uint16_t>(cfg.bytes[offset] | cfg.bytes[offset + 1] << 8);
}

// Bits (2j mod 32) and (2j mod 32) + 1 of the (j div 16)-th little-endian word of the types.
uint32_t SynapseType(const NeuronConfiguration& cfg, std::size_t axon) {
    // Types begin at byte 16; e.g. axon 17 reads the word at byte 20 and takes bits 2 and 3 of it.
    uint32_t word = 0;
    std::memcpy(&word, cfg.bytes.data() + 16 + 4 * (axon / 16), sizeof word);
    return (word >> ((2 * axon) % 32)) & 0x3u;
}

int16_t Apply(int16_t v, uint32_t code, const NeuronConfiguration& cfg) {
    // Codes 1 to 4 add argument bytes 4 to 7, and codes 5 to 8 subtract the same bytes; e.g. code
    // 6 subtracts bytes[5]. Codes 0 and 9 to 15 leave v unchanged. The sum is cut to int16, so it
    // wraps.
    if (code >= 1 && code <= 4) return static_cast<int16_t>(v + cfg.bytes[4 + code - 1]);
    if (code >= 5 && code <= 8) return static_cast<int16_t>(v - cfg.bytes[4 + code - 5]);
    return v;
}

}  // namespace

bool NeuronTick(GmCore::GmNeuron& neuron, const uint8_t* slot) {
    const NeuronConfiguration& cfg = neuron.cfg_;
    // The bit positions used below, 0 to 8, are the positions the bit-field test lists for
    // NeuronCfgFlags, from is_diff at 0 to ns_target at 8.
    const uint16_t flags = neuron.targets_.flags.Word();
    const auto flag = [flags](int bit) { return ((flags >> bit) & 1u) != 0; };
    // These offsets match the tested NeuronConfiguration layout: the operation codes are in bytes
    // 0 to 3, leak, ath, bth and reset_value in bytes 8 to 15, and the four arguments in bytes 4
    // to 7.
    const uint16_t ps_cop = Read16(cfg, 0);
    const uint16_t ns_cop = Read16(cfg, 2);
    const auto leak = static_cast<int16_t>(Read16(cfg, 8));
    const int32_t ath = Read16(cfg, 10);
    const int32_t bth = Read16(cfg, 12);
    const uint16_t reset_value = Read16(cfg, 14);

    // With bit 4 set, the update starts from reset_value and its result is never stored back into
    // state_.
    int16_t v = flag(4) ? static_cast<int16_t>(reset_value) : neuron.state_;
    for (std::size_t j = 0; j < 512; ++j) {
        // A slot entry of 1 selects the ps operation codes and any other non-zero entry the ns
        // codes. The axon's synapse type then picks a nibble of them, e.g. type 2 takes bits 8 to
        // 11.
        if (slot[j] == 0) continue;
        const uint32_t type = SynapseType(cfg, j);
        const uint16_t cop = slot[j] == 1 ? ps_cop : ns_cop;
        v = Apply(v, (cop >> (4 * type)) & 0xFu, cfg);
    }
    // The extension is added at most once, because it is zeroed at the end of every tick whichever
    // flags are set.
    if (flag(8)) v = static_cast<int16_t>(v + neuron.state_extension());
    // The posted value is the potential before leak and thresholds.
    if (flag(5)) neuron.core_.PostPacket(neuron.targets_.neuron_state_target, v);
    // With bit 2 set, a negative potential moves further down by leak; otherwise leak is always
    // added. With v = -10 and leak 3 this gives -13 or -7.
    if (flag(2) && v < 0) {
        v = static_cast<int16_t>(v - leak);
    } else {
        v = static_cast<int16_t>(v + leak);
    }

    bool active = false;
    // Spikes are stamped with the next tick, cut to one byte.
    const auto next_tick = static_cast<unsigned char>(neuron.core_.tick() + 1);
    bool go_to_b = false;
    // ath is widened to int32, so a value above 32767 is never reached.
    if (v >= ath) {
        if (flag(6)) {
            neuron.core_.PostPacket(neuron.targets_.ath_spike_target, next_tick, false);
            active = true;
        }
        // Reset wins over subtraction; with only bit 0 set, v = 100 and ath 60 leave 40, and the B
        // check still follows. With neither bit set, v stays as it is and the B check is skipped.
        if (flag(1)) {
            v = static_cast<int16_t>(reset_value);
        } else if (flag(0)) {
            v = static_cast<int16_t>(v - ath);
            go_to_b = true;
        }
    } else {
        go_to_b = true;
    }
    // With bth 50 and v = -60: bit 3 gives -50, otherwise bit 1 gives -reset_value, otherwise bit
    // 0 gives -10.
    if (go_to_b && v < -bth) {
        if (flag(7)) {
            neuron.core_.PostPacket(neuron.targets_.bth_spike_target, next_tick, true);
            active = true;
        }
        if (flag(3)) {
            v = static_cast<int16_t>(-bth);
        } else if (flag(1)) {
            v = static_cast<int16_t>(-reset_value);
        } else if (flag(0)) {
            v = static_cast<int16_t>(v + bth);
        }
    }
    if (!flag(4)) neuron.state_ = v;
    neuron.state_extension() = 0;
    return active;
}

// An off core skips the update but still runs the end-of-tick step below, so its tick keeps
// advancing.
void ProcessNeuron(GmCore& core, std::size_t neuron) {
    if (core.core_on) {
        const bool active = NeuronTick(core.neurons[neuron], core.scheduler_.Entries(core.tick()));
        // The neuron's activity bit is cleared and then set to this tick's result; e.g. neuron 70
        // is bit 6 of word 1.
        uint64_t& word = core.spike_activity[neuron / 64];
        word &= ~(uint64_t{1} << (neuron % 64));
        word |= uint64_t{active} << (neuron % 64);
    }
    // Only after the last neuron has read the slot is it zeroed, so every neuron sees the same
    // inputs. The tick then wraps from 31 to 0.
    if (neuron == 511) {
        if (core.core_on) {
            for (std::size_t axon = 0; axon < 512; ++axon)
                core.scheduler_.Set(core.tick(), axon, 0);
        }
        core.tick_ = static_cast<uint8_t>((core.tick_ + 1) % 32);
    }
}

void Tick(GmCore& core) {
    for (std::size_t neuron = 0; neuron < 512; ++neuron) ProcessNeuron(core, neuron);
}

void Tick(test::GmSim& sim) {
    // The simulation tick is advanced before any core runs, and null cores are skipped.
    sim.tick = static_cast<uint8_t>((sim.tick + 1) % 32);
    for (std::size_t neuron = 0; neuron < 512; ++neuron) {
        // Neuron n of every core runs before neuron n + 1 of any core.
        for (auto& core : sim.cores) {
            if (core != nullptr) ProcessNeuron(*core, neuron);
        }
    }
}

}  // namespace velk::literal
