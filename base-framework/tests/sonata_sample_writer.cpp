// Writes the sample network into the folder given as the only argument and prints, one per
// line, "nodes <population UID> <neurons>" and "edges <projection UID> <synapses>", so that an
// independent reader can check the files against them.
#include <ryn/framework/sonata/network_io.h>

#include <exception>
#include <iostream>
#include <variant>

#include "sample_network.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: sonata_sample_writer <folder>\n";
        return 1;
    }
    try {
        const ryn::framework::Network network = ryn::framework::testing::sample_network();
        ryn::framework::sonata::save_network(network, argv[1]);
        for (auto it = network.begin_populations(); it != network.end_populations(); ++it) {
            std::visit(
                [](const auto& p) {
                    std::cout << "nodes " << p.get_uid() << ' ' << p.size() << '\n';
                },
                *it);
        }
        for (auto it = network.begin_projections(); it != network.end_projections(); ++it) {
            std::visit(
                [](const auto& p) {
                    std::cout << "edges " << p.get_uid() << ' ' << p.size() << '\n';
                },
                *it);
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    return 0;
}
