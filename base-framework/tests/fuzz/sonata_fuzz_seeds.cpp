// Writes the seed corpus of fuzz-sonata: the sample network, a network of one neuron and one
// synapse, and an empty one, saved by the network writer and packed, into the folder given as the
// only argument.
#include <ryn/framework/sonata/network_io.h>

#include <filesystem>

#include "file_bundle.h"
#include "network_files.h"
#include "sample_network.h"

namespace {

// Small files mutate faster than the sample's, and still pass every path of the reader.
ryn::framework::Network one_synapse_network() {
    using namespace ryn;
    using Population = core::Population<neuron_traits::ZorbiLIF>;
    using Projection = core::Projection<synapse_traits::DeltaSynapse>;
    Population population(
        [](size_t i) {
            return std::optional(
                framework::testing::distinct_record<Population::NeuronParameters>(i));
        },
        1);
    Projection projection(
        core::UID(false), population.get_uid(),
        [](size_t i) {
            return std::optional(Projection::Synapse{
                framework::testing::distinct_record<std::tuple_element_t<0, Projection::Synapse>>(
                    i),
                0, 0});
        },
        1);
    framework::Network network;
    network.add_population(std::move(population));
    network.add_projection(std::move(projection));
    return network;
}

void write_seeds(const std::filesystem::path& corpus) {
    const auto scratch = corpus / "network";
    const auto write_seed = [&](const char* name, const ryn::framework::Network& network) {
        ryn::framework::sonata::save_network(network, scratch);
        ryn::testing::write_bundle(
            corpus / name,
            ryn::testing::pack_folder(scratch, ryn::framework::testing::network_files));
        std::filesystem::remove_all(scratch);
    };
    write_seed("sample", ryn::framework::testing::sample_network());
    write_seed("one_synapse", one_synapse_network());
    write_seed("empty", ryn::framework::Network());
}

}  // namespace

int main(int argc, char** argv) {
    return ryn::testing::write_seed_corpus(argc, argv, "sonata_fuzz_seeds", write_seeds);
}
