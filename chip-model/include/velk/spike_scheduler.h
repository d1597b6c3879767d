#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velk {

// The 32-slot spike scheduler of a core: slot s holds, for each of the 512 axons, 0 (no spike),
// 1 (positive spike) or 2 (negative spike; 3, which only a loaded image holds, reads as
// negative). Each slot also keeps the list of its non-zero axons, so that a tick costs time in
// proportion to its spikes instead of 512 reads per neuron.
class SpikeScheduler {
public:
    static constexpr std::size_t kSlots = 32;
    static constexpr std::size_t kAxons = 512;

    // One slot as the neuron update reads it: the 512 entries and the axons whose entry is not 0.
    struct SlotView {
        const uint8_t* entries;
        const uint16_t* active_axons;
        std::size_t active_count;
    };

    uint8_t Get(std::size_t slot, std::size_t axon) const { return entries_[slot][axon]; }
    const uint8_t* Entries(std::size_t slot) const { return entries_[slot].data(); }
    SlotView View(std::size_t slot) const {
        return {entries_[slot].data(), active_[slot].axons.data(), active_[slot].count};
    }

    // Writes one entry; any value 0 to 255 is kept as given.
    void Set(std::size_t slot, std::size_t axon, uint8_t value) {
        uint8_t& entry = entries_[slot][axon];
        if (entry == 0 && value != 0) {
            ActiveList& list = active_[slot];
            list.axons[list.count++] = static_cast<uint16_t>(axon);
        } else if (entry != 0 && value == 0) {
            Forget(slot, axon);
        }
        entry = value;
    }

    void ClearSlot(std::size_t slot) {
        ActiveList& list = active_[slot];
        for (std::size_t i = 0; i < list.count; ++i) entries_[slot][list.axons[i]] = 0;
        list.count = 0;
    }

    void ClearAll() {
        for (std::size_t slot = 0; slot < kSlots; ++slot) ClearSlot(slot);
    }

private:
    // The count sits before the axons, so a delivery into a sparse slot touches one line.
    struct ActiveList {
        uint16_t count = 0;
        std::array<uint16_t, kAxons> axons{};
    };

    void Forget(std::size_t slot, std::size_t axon) {
        ActiveList& list = active_[slot];
        for (std::size_t i = 0; i < list.count; ++i) {
            if (list.axons[i] == axon) {
                --list.count;
                list.axons[i] = list.axons[list.count];
                return;
            }
        }
    }

    std::array<std::array<uint8_t, kAxons>, kSlots> entries_{};
    std::array<ActiveList, kSlots> active_{};
};

}  // namespace velk
