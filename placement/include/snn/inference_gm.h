#pragma once

#include <cstddef>
#include <vector>

#include <velk/nnhw/structure.h>
#include <velk/test/gm_sim.h>
#include <boost/dynamic_bitset.hpp>

#include <snn/inference.h>

namespace snn {

// Runs a placed network on the chip's software golden model. Errors of the model surface as
// snn::inference_error carrying the model's text.
class ZorbiInferenceGM : public ZorbiInference {
public:
    ZorbiInferenceGM() = default;

    void postSpikes(const boost::dynamic_bitset<>& spikes) override;
    void postSpikes(const std::vector<size_t>& ids) override;
    void step() override;
    // A packet without an output id throws; the packets that left the grid are dropped first,
    // so one bad packet does not make every later receive fail.
    void reciveSpikes(boost::dynamic_bitset<>& spikes) override;
    void reciveSpikes(std::vector<size_t>& ids) override;

protected:
    void init_(velk::nnhw::Structure&& structure) override;

private:
    template <typename Record>
    void receive_(Record&& record);

    velk::test::GmSim gm_;
};

}  // namespace snn
