/*
 * Runs the placed network on the gm_ model. Each model call is wrapped so its errors surface as
 * inference_error, and input indices are turned into packets by the base class before PostSpikes.
 * The receive calls drain the model's output packets into output indices.
 */
#include <string>
#include <utility>

#include <quorl/error.h>

#include <snn/inference_gm.h>
#include <snn/zorbi_error.h>

namespace snn {

namespace {

// The model's errors are no standard exceptions; hosts that catch those must still see them.
template <typename Body>
void run_model(Body&& body) {
    try {
        body();
    } catch (const quorl::Error& error) {
        throw inference_error(std::string("Error in GM: ") + error.MessageOrEmpty());
    }
}

}  // namespace

void ZorbiInferenceGM::init_(velk::nnhw::Structure&& structure) {
    run_model([&] { gm_.Init(structure); });
}

// A size mismatch in the base class throws std::runtime_error before the model is touched.
void ZorbiInferenceGM::postSpikes(const boost::dynamic_bitset<>& spikes) {
    const auto packets = prepare_input_spikes_(spikes);
    run_model([&] { gm_.PostSpikes(packets); });
}

void ZorbiInferenceGM::postSpikes(const std::vector<size_t>& ids) {
    const auto packets = prepare_input_spikes_(ids);
    run_model([&] { gm_.PostSpikes(packets); });
}

void ZorbiInferenceGM::step() {
    run_model([&] { gm_.Tick(); });
}

// Swapping with an empty vector drains gm_.out_packets, so each packet is reported once. Non-spike
// packets are discarded, and a spike with no known key throws after the earlier ones in the batch
// were already recorded.
template <typename Record>
void ZorbiInferenceGM::receive_(Record&& record) {
    std::vector<velk::ScenarioPacket> packets;
    packets.swap(gm_.out_packets);
    for (const velk::ScenarioPacket& packet : packets) {
        if (!is_spike_packet(packet)) continue;
        const auto id = process_output_spike_(packet);
        if (!id) {
            throw inference_error(
                "Recive unexpected packet. Can't find recived spike in output spike map");
        }
        record(*id);
    }
}

// The bitset must have one bit per output spike; found bits are set, and bits already set stay
// set.
void ZorbiInferenceGM::reciveSpikes(boost::dynamic_bitset<>& spikes) {
    if (spikes.size() != output_spike_map_.size()) {
        throw inference_error("Get inconsistent output spike vector shape. Expected: " +
                              std::to_string(output_spike_map_.size()) +
                              ", but get: " + std::to_string(spikes.size()));
    }
    receive_([&](size_t id) { spikes.set(id); });
}

void ZorbiInferenceGM::reciveSpikes(std::vector<size_t>& ids) {
    // Appends to ids without clearing it, so a caller reusing the vector keeps its earlier
    // contents.
    receive_([&](size_t id) { ids.push_back(id); });
}

}  // namespace snn
