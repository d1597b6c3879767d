/*
 * Builds lists of north-side host ports from row ranges. Every helper goes through one constructor
 * that fixes the type, side and tangent, and stores an inclusive first..last range narrowed to
 * int32_t.
 */
#include <snn/port_helpers.h>

namespace snn {

namespace {

velk::nnhw::Port north_host_port(size_t first, size_t last) {
    velk::nnhw::Port port;
    port.type = velk::nnhw::Port::Type::HostPort;
    port.first = static_cast<int32_t>(first);
    port.last = static_cast<int32_t>(last);
    port.tangent = 0;
    port.side = velk::PortSide::North;
    return port;
}

}  // namespace

std::vector<velk::nnhw::Port> length_ports_gen(
    const std::vector<std::pair<size_t, size_t>>& ports) {
    std::vector<velk::nnhw::Port> result;
    result.reserve(ports.size());
    for (const auto& [first, width] : ports)
        result.push_back(north_host_port(first, first + width - 1));
    return result;
}

std::vector<velk::nnhw::Port> standart_ports_gen(const std::vector<size_t>& firsts) {
    std::vector<velk::nnhw::Port> result;
    result.reserve(firsts.size());
    // A standard port spans four rows, so a first of 4 gives 4..7.
    for (size_t first : firsts) result.push_back(north_host_port(first, first + 3));
    return result;
}

std::vector<velk::nnhw::Port> standart_port_vector() {
    return {north_host_port(0, 3)};
}

}  // namespace snn
