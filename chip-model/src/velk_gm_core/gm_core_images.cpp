// Direct loading and read-back of the golden-model core's configuration and memory, and its
// status text.

#include <cstddef>
#include <cstdint>
#include <iomanip>
#include <ostream>

#include <velk/gm_core.h>

namespace velk {

namespace {

// Each 16-bit image word packs the 2-bit scheduler entries of 8 axons, so one slot's row takes
// kAxons / 8 words. For example, axon 13 of slot 2 sits in word 2 * kAxons / 8 + 1, at bits 10-11.
constexpr std::size_t kSchedulerImageWordsPerSlot = GmCore::kAxons / 8;

// Gives the one-letter tag that Print shows for rev_path. A value outside the enum prints as '?'.
char SideLetter(GmCore::Side side) {
    switch (side) {
        case GmCore::Side::Inner:
            return 'i';
        case GmCore::Side::North:
            return 'n';
        case GmCore::Side::South:
            return 's';
        case GmCore::Side::West:
            return 'w';
        case GmCore::Side::East:
            return 'e';
    }
    return '?';
}

}  // namespace

// The state is written only when the caller passes a buffer. The loaded flag and the state
// extension are not returned here; GetMemory returns them.
void GmCore::GmNeuron::GetConf(NeuronConfiguration& cfg, NeuronTargets& targets,
                               short* state) const {
    cfg = cfg_;
    targets = targets_;
    if (state != nullptr) *state = state_;
}

void GmCore::GmNeuron::LoadMemory(const NeuronConfiguration& cfg, const NeuronTargets& targets,
                                  short state, short state_extension, bool is_loaded) {
    cfg_ = cfg;
    // The core's update plan is derived from every neuron's configuration, so any change marks it
    // stale. ProcessNeuron then rebuilds it before the next neuron it processes while core_on is
    // set.
    core_.update_plan_stale_ = true;
    targets_ = targets;
    state_ = state;
    this->state_extension() = state_extension;
    loaded = is_loaded;
}

// Reads back what LoadMemory writes. The state and the extension are skipped when their pointer is
// null.
void GmCore::GmNeuron::GetMemory(NeuronConfiguration& cfg, NeuronTargets& targets, bool& is_loaded,
                                 short* state, short* state_extension) const {
    cfg = cfg_;
    targets = targets_;
    is_loaded = loaded;
    if (state != nullptr) *state = state_;
    if (state_extension != nullptr) *state_extension = this->state_extension();
}

// Rebuilds the header's live fields from the core's current settings, starting from the header the
// caller passes in.
ConfCoreCmdHdrPacket GmCore::MakeHeader(ConfCoreCmdHdrPacket hdr) const {
    hdr.bytes[0] &= 0x0F;  // the type stays as the caller set it
    hdr.set_attempt_timeout(attempt_timeout);
    // Byte 3 packs the enables as single bits: core_on is bit 0, north bit 1, south bit 2, west
    // bit 3 and east bit 4. For example, a core that is on with south and east enabled gives 1 + 4
    // + 16 = 21.
    hdr.bytes[3] = static_cast<uint8_t>(core_on + 2 * north_enable + 4 * south_enable +
                                        8 * west_enable + 16 * east_enable);
    return hdr;
}

// A null image leaves the scheduler as it was. Otherwise every slot and axon entry is overwritten
// from the packed words.
void GmCore::LoadSchedulerImage(const unsigned short* scheduler_image) {
    if (scheduler_image == nullptr) return;
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        for (std::size_t axon = 0; axon < kAxons; ++axon) {
            const unsigned short word =
                scheduler_image[kSchedulerImageWordsPerSlot * slot + axon / 8];
            // Axon a takes bits 2*(a%8) and 2*(a%8)+1 of its word. For example, a word of 0x0024
            // gives axon 0 of its group 0, axon 1 the value 1 and axon 2 the value 2.
            scheduler_.Set(slot, axon, static_cast<uint8_t>((word >> (2 * (axon % 8))) & 0x3u));
        }
    }
}

// A null states array sets every neuron state to 0. A null scheduler image keeps the current
// scheduler contents. The core counts as configured before the image is applied.
void GmCore::LoadConf(const CoreConfigurationDirectLoad& cfg, const unsigned short* scheduler_image,
                      const short* states) {
    axon_resend = cfg.axon_resend;
    TakeHeader(cfg.hdr);
    for (std::size_t i = 0; i < kNeurons; ++i) {
        neurons[i].LoadConf(cfg.neurons[i].ncfg, cfg.neurons[i].targets,
                            states != nullptr ? states[i] : short{0});
    }
    configured = true;
    LoadSchedulerImage(scheduler_image);
}

void GmCore::GetConf(CoreConfigurationDirectLoad& cfg, unsigned short* scheduler_image,
                     short* states) const {
    cfg.axon_resend = axon_resend;
    // The caller's own header goes in, so the type nibble it set survives and only the live fields
    // are refreshed.
    cfg.hdr = MakeHeader(cfg.hdr);
    for (std::size_t i = 0; i < kNeurons; ++i) {
        neurons[i].GetConf(cfg.neurons[i].ncfg, cfg.neurons[i].targets,
                           states != nullptr ? &states[i] : nullptr);
    }
    // Without an image buffer, only the configuration and the states are returned.
    if (scheduler_image == nullptr) return;
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        for (std::size_t group = 0; group < kSchedulerImageWordsPerSlot; ++group) {
            unsigned short word = 0;
            for (std::size_t i = 0; i < 8; ++i) {
                // Packs the entries in the same layout LoadSchedulerImage reads, so a read-back
                // image loads back unchanged.
                word |= static_cast<unsigned short>((scheduler_.Get(slot, 8 * group + i) & 0x3u)
                                                    << (2 * i));
            }
            scheduler_image[kSchedulerImageWordsPerSlot * slot + group] = word;
        }
    }
}

// Restores the core's whole memory. Neuron i is loaded when bit i%32 of loaded_words[i/32] is set;
// for example, neuron 37 uses word 1, bit 5. Null loaded_words marks every neuron as not loaded,
// and null states or extensions load zeros.
void GmCore::LoadMemory(const CoreConfigurationDirectLoad& cfg, bool is_configured,
                        const unsigned short* scheduler_image, const short* states,
                        const unsigned int* loaded_words, const short* state_extensions,
                        const unsigned int* activity_words) {
    axon_resend = cfg.axon_resend;
    TakeHeader(cfg.hdr);
    configured = is_configured;
    for (std::size_t i = 0; i < kNeurons; ++i) {
        const bool is_loaded = loaded_words != nullptr && ((loaded_words[i / 32] >> (i % 32)) & 1u);
        neurons[i].LoadMemory(
            cfg.neurons[i].ncfg, cfg.neurons[i].targets, states != nullptr ? states[i] : short{0},
            state_extensions != nullptr ? state_extensions[i] : short{0}, is_loaded);
    }
    LoadSchedulerImage(scheduler_image);
    if (activity_words != nullptr) {
        // Restored activity can be nonzero, so the core is marked not idle. Quiescent re-derives
        // the flag when the tick closes.
        idle_ = false;
        for (std::size_t word = 0; word < spike_activity.size(); ++word) {
            // Each 64-bit activity word is rebuilt from two 32-bit halves, with the low half
            // first, matching GetMemoryBlocks.
            spike_activity[word] =
                uint64_t{activity_words[2 * word]} | uint64_t{activity_words[2 * word + 1]} << 32;
        }
    }
}

void GmCore::GetMemory(CoreConfigurationDirectLoad& cfg, bool& is_configured,
                       unsigned short* scheduler_image, short* states, unsigned int* loaded_words,
                       short* state_extensions, unsigned int* activity_words) const {
    // Reuses GetConf for the header, neurons, states and scheduler image. GetMemoryBlocks then
    // adds the blocks that only a full memory read returns.
    GetConf(cfg, scheduler_image, states);
    is_configured = configured;
    GetMemoryBlocks(state_extensions, activity_words, loaded_words);
}

// Each block is skipped when its pointer is null. The layouts match the ones LoadMemory reads: two
// 32-bit words per activity word, and 32 loaded flags per word for kNeurons / 32 words.
void GmCore::GetMemoryBlocks(short* state_extensions, unsigned int* activity_words,
                             unsigned int* loaded_words) const {
    if (state_extensions != nullptr) {
        for (std::size_t i = 0; i < kNeurons; ++i) state_extensions[i] = state_extensions_[i];
    }
    if (activity_words != nullptr) {
        for (std::size_t word = 0; word < spike_activity.size(); ++word) {
            activity_words[2 * word] = static_cast<unsigned int>(spike_activity[word]);
            activity_words[2 * word + 1] = static_cast<unsigned int>(spike_activity[word] >> 32);
        }
    }
    if (loaded_words != nullptr) {
        for (std::size_t group = 0; group < kNeurons / 32; ++group) {
            unsigned int word = 0;
            for (std::size_t i = 0; i < 32; ++i) {
                if (neurons[32 * group + i].loaded) word |= 1u << i;
            }
            loaded_words[group] = word;
        }
    }
}

void GmCore::Print(std::ostream& out) const {
    // Writes a single line fragment that starts with a space and has no trailing newline. After
    // the crc, the stream stays in hex mode with '0' fill.
    out << " col=" << col << " row=" << row << " tick=" << static_cast<unsigned>(tick_)
        << " configured=" << configured << " core_on=" << core_on
        << " cfg_st=" << CfgSt2Name(cfg_st) << " cfg_packet_number=" << cfg_packet_number
        << " cfg_first_neuron=" << cfg_first_neuron << " cfg_last_neuron=" << cfg_last_neuron
        << " crc=0x" << std::hex << std::setw(8) << std::setfill('0') << crc
        << " rev_path=" << SideLetter(rev_path) << " fix_path(inswe)=";
    // Each flag prints as 0 or 1 with no separator.
    for (bool flag : fix_path) out << flag;
}

}  // namespace velk
