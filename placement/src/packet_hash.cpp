/*
 * Hash functors for spike and neuron-state scenario packets. Each one mixes selected bit fields of
 * the packet bytes, so packets that agree on those fields hash alike.
 */
#include <initializer_list>

#include <snn/packet_hash.h>

#include <velk/bit_field.h>

namespace snn {

namespace {

// This is a polynomial mix; for fields a and b it gives (17 * 31 + a) * 31 + b.
size_t hash_fields(std::initializer_list<uint32_t> fields) {
    size_t h = 17;
    for (uint32_t field : fields) h = 31 * h + field;
    return h;
}

}  // namespace

size_t spike_packet_hash::operator()(const velk::ScenarioPacket& packet) const {
    const auto& bytes = packet.packet.bytes;
    return hash_fields({velk::bit_field::Get<0, 4>(bytes), velk::bit_field::Get<22, 9>(bytes),
                        velk::bit_field::Get<13, 9>(bytes)});
}

size_t ns_packet_hash::operator()(const velk::ScenarioPacket& packet) const {
    const auto& bytes = packet.packet.bytes;
    return hash_fields({velk::bit_field::Get<0, 4>(bytes), velk::bit_field::Get<22, 9>(bytes),
                        velk::bit_field::Get<4, 3>(bytes), velk::bit_field::Get<13, 4>(bytes)});
}

}  // namespace snn
