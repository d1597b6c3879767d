/*
 * Writes placed crossbars into the mapper. map_cross_bar_to_mapper_ first maps every neuron of
 * each block: its synapses, plus either a forward target to the next column of its chain with
 * resender settings or the graph's own flags and params. It records the core and position of each
 * chain's last column per vertex. A second pass maps every active axon row to its spike source and
 * its resend target. The input ns and output passes read those recorded positions, and they flag
 * each mapped id in routed_inputs_, mapped_output_spikes_ and mapped_output_ns_.
 */
#include <boost/graph/adjacency_list.hpp>

#include <snn/placer.h>
#include <snn/zorbi_error.h>

namespace snn {

namespace {

// Whether a crossbar continues inside the last, partly used core of the previous one.
uint64_t starts_inside_core(const CrossBar& crossbar) {
    // The bool becomes 1 or 0, so it can be subtracted from a core count.
    return crossbar.start_col() != 0 || crossbar.start_row() != 0;
}

}  // namespace

void Placer::map_cross_bar_to_mapper_(CrossBar* crossbar, size_t blocks) {
    // Block k goes to core base + k. A crossbar that starts inside a core moves base back by one,
    // so its block 0 shares the previous crossbar's last core; for example, allocated_cores_ 7
    // gives base 6.
    const uint64_t base = allocated_cores_ - starts_inside_core(*crossbar);

    // Every neuron first, so that the sources of this crossbar's own rows are known below.
    for (size_t k = 0; k < blocks; ++k) {
        const uint64_t core = base + k;
        const auto [first_row, row_end] = crossbar->get_block_row_range(k);
        // Pairs the block's first crossbar row with that row's position inside the core.
        const std::pair<size_t, size_t> rows{first_row, crossbar->row_to_pos(first_row)};
        const auto [first_col, col_end] = crossbar->get_block_col_range(k);
        for (unsigned long c = first_col; c < col_end; ++c) {
            const Neuron& neuron = crossbar->neuron(c);
            if (!neuron.parent_vertex) continue;
            const size_t v = *neuron.parent_vertex;
            const uint16_t position = crossbar->col_to_pos(c);
            if (!neuron.synapses.empty()) {
                mapper_->map_neuron_synapses(core, position, neuron.synapses.weight_map(), rows);
            }
            TestVertex config;
            // A column that has a next daisy column only forwards to it. The vertex's position is
            // recorded at the column with no next one, so spike sources are mapped from the last
            // part of the chain.
            if (const auto next = crossbar->get_next_daisy_col(c)) {
                mapper_->map_ns_target(core, position, base + crossbar->get_col_core(*next),
                                       crossbar->col_to_pos(*next));
                config = make_vertex_ns_resneder();
            } else {
                config = {graph_->get_neuron_flags(v), graph_->get_neuron_params(v)};
                vertex_positions_.emplace(v, VertexPosition{core, position});
            }
            mapper_->map_neuron_flags(core, position, config.flags);
            mapper_->map_neuron_params(core, position, config.params);
        }
        logger_->debug("Mapp cross_bar neurons from core {} to mapper core {}", k, core);
    }

    for (size_t k = 0; k < blocks; ++k) {
        const uint64_t core = base + k;
        const auto [first_row, row_end] = crossbar->get_block_row_range(k);
        for (unsigned long r = first_row; r < row_end; ++r) {
            const AxonTarget& axon = crossbar->axon(r);
            if (!axon.pos_spike_visit) continue;
            const uint16_t position = crossbar->row_to_pos(r);
            if (axon.graph_source) {
                const size_t source = axon.graph_source->vertex;
                const uint8_t dt = axon.graph_source->dt;
                // A hidden source must already be in vertex_positions_, which the first pass
                // fills, or a placer_error is thrown. Any other source type is routed as an input
                // spike.
                if (graph_->vertex_data(source).type == vertex_type::hidden) {
                    const auto found = vertex_positions_.find(source);
                    if (found == vertex_positions_.end()) {
                        throw placer_error("Unexpected error in placer algorithm. Source vertex " +
                                           std::to_string(source) + " has no placed neuron.");
                    }
                    const auto [source_core, source_position] = found->second;
                    mapper_->map_ath_spike_target(source_core, source_position, core, position, dt);
                } else {
                    map_input_spike_(position, dt, core, source);
                }
            }
            // The resend target is given as its core, offset by base, and its position inside that
            // core, together with the row's resend_dt.
            if (const AxonTarget* resend = axon.resend_target) {
                mapper_->map_axon_resend(core, position,
                                         base + crossbar->get_row_core(resend->position),
                                         crossbar->row_to_pos(resend->position), axon.resend_dt);
            }
        }
        logger_->debug("Mapp cross_bar axons from core {} to mapper core {}", k, core);
    }
    // Inputs that feed nothing get no packet here: posting them must not reach any axon.
}

void Placer::map_input_spike_(uint16_t axon, uint8_t dt, size_t core, size_t vertex) {
    const uint64_t id = graph_->get_input_spike_id(vertex);
    mapper_->map_input_spike(axon, dt, core, true, id);
    // at() throws std::out_of_range for an id beyond the size of routed_inputs_.
    routed_inputs_.at(id) = true;
}

// Each connected input ns vertex is mapped once per out edge, to the placed neuron of that edge's
// target. A target without a placed neuron throws.
void Placer::map_input_ns_targets_() {
    for (size_t v : graph_->connected_input_ns_vertices()) {
        const uint64_t id = graph_->get_input_ns_id(v);
        for (auto [edge, end] = boost::out_edges(v, graph_->graph()); edge != end; ++edge) {
            const size_t target = boost::target(*edge, graph_->graph());
            const auto found = vertex_positions_.find(target);
            if (found == vertex_positions_.end()) {
                throw placer_error("Input ns id " + std::to_string(id) + " targets vertex " +
                                   std::to_string(target) + ", which has no placed neuron.");
            }
            mapper_->map_input_ns(found->second.second, found->second.first, id);
            logger_->debug("Mapp input ns with id {}: to vertex {}", id, target);
        }
    }
}

// Edges whose target has no output id are ignored. An unplaced source of an output spike is only
// warned about and skipped, while an unplaced source of an output ns throws.
void Placer::map_output_targets_() {
    for (size_t v : graph_->pos_output_vertices()) {
        for (auto [edge, end] = boost::out_edges(v, graph_->graph()); edge != end; ++edge) {
            const auto id = graph_->get_output_spike_id(boost::target(*edge, graph_->graph()));
            if (!id) continue;
            const auto found = vertex_positions_.find(v);
            if (found == vertex_positions_.end()) {
                logger_->warn(
                    "Find output neuron with no source neuron. It will be skipped in placement.");
                continue;
            }
            mapper_->map_output_spike(found->second.first, found->second.second, true, *id);
            mapped_output_spikes_.at(*id) = true;
            logger_->debug("Mapp output spike with id {}: from vertex {}", *id, v);
        }
    }
    for (size_t v : graph_->ns_output_vertices()) {
        for (auto [edge, end] = boost::out_edges(v, graph_->graph()); edge != end; ++edge) {
            const auto id = graph_->get_output_ns_id(boost::target(*edge, graph_->graph()));
            if (!id) continue;
            const auto found = vertex_positions_.find(v);
            if (found == vertex_positions_.end()) {
                throw placer_error("Output ns id " + std::to_string(*id) + " comes from vertex " +
                                   std::to_string(v) + ", which has no placed neuron.");
            }
            mapper_->map_output_ns(found->second.first, found->second.second, *id);
            mapped_output_ns_.at(*id) = true;
            logger_->debug("Mapp output ns with id {}: from vertex {}", *id, v);
        }
    }
}

}  // namespace snn
