// Every field accessor of the packed records against a literal bit-by-bit reading of the
// layout (bit n is bit n % 8 of byte n / 8), on random records and random values.
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velk/core_configuration.h>
#include <velk/nnhw/core.h>
#include <velk/packets.h>
#include <velk/targets.h>
#include <velk/tovbrd/description.h>

namespace velk {
namespace {

// Gathers width bits starting at bit first, lowest first, and sign-extends when asked; e.g. width
// 3, raw 0b110 = 6 gives 6 - 8 = -2.
int64_t OracleGet(const uint8_t* bytes, unsigned first, unsigned width, bool is_signed) {
    uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
        const unsigned bit = first + i;
        value |= uint64_t{(bytes[bit / 8] >> (bit % 8)) & 1u} << i;
    }
    if (is_signed && (value >> (width - 1)) & 1u)
        return static_cast<int64_t>(value) - (int64_t{1} << width);
    return static_cast<int64_t>(value);
}

// Writes the low width bits of value one at a time and leaves every other bit of the buffer as it
// was; higher bits of value are ignored.
void OracleSet(uint8_t* bytes, unsigned first, unsigned width, uint64_t value) {
    for (unsigned i = 0; i < width; ++i) {
        const unsigned bit = first + i;
        const auto mask = static_cast<uint8_t>(1u << (bit % 8));
        bytes[bit / 8] = static_cast<uint8_t>(((value >> i) & 1u) ? bytes[bit / 8] | mask
                                                                  : bytes[bit / 8] & ~mask);
    }
}

// One field of one record kind: its place in the layout and its accessors on raw bytes.
struct FieldCase {
    std::string name;
    // Size of the random buffer each round fills, so every field is tested inside its own record
    // size.
    std::size_t record_size;
    unsigned first;
    unsigned width;
    bool is_signed;
    // Both accessors work on raw bytes through a record copy; FIELD builds them.
    std::function<int64_t(const uint8_t*)> get;
    std::function<void(uint8_t*, int64_t)> set;
};

template <typename Record>
Record Load(const uint8_t* bytes) {
    // Copying bytes lets the record's own accessors run on arbitrary random contents; this needs
    // Record to be trivially copyable.
    Record record;
    std::memcpy(&record, bytes, sizeof(Record));
    return record;
}

template <typename Record>
void Store(uint8_t* bytes, const Record& record) {
    std::memcpy(bytes, &record, sizeof(Record));
}

// The name reads as "Record::field". The setter loads, sets and stores back the whole record, so
// any bits outside the field have to survive for the test to pass. The int64 value is cast to the
// getter's return type.
#define FIELD(Record, field, first, width, is_signed)                                   \
    FieldCase {                                                                         \
#Record "::" #field, sizeof(Record), first, width, is_signed,                         \
            [](const uint8_t* b) { return static_cast<int64_t>(Load<Record>(b).field()); },   \
            [](uint8_t* b, int64_t v) {                                                       \
                auto r = Load<Record>(b);                                                     \
                r.set_##field(static_cast<decltype(r.field())>(v));                           \
                Store(b, r);                                                                  \
            } \
    }

std::vector<FieldCase> AllFields() {
    // Each row gives the first bit and width of one accessor. Chip2ChipSpike bit 37 belongs to no
    // listed field. Chip2ChipNeuronState's dx and dy start at the same bits as the spike's, but
    // are narrower.
    return {
        FIELD(SpikeTarget, dx, 0, 9, true),
        FIELD(SpikeTarget, dy, 9, 9, true),
        FIELD(SpikeTarget, axon, 18, 9, false),
        FIELD(SpikeTarget, dt, 27, 5, false),
        FIELD(NeuronStateTarget, dx, 0, 3, true),
        FIELD(NeuronStateTarget, dy, 3, 4, true),
        FIELD(NeuronStateTarget, neuron, 7, 9, false),
        FIELD(NeuronCfgFlags, is_diff, 0, 1, false),
        FIELD(NeuronCfgFlags, is_reset, 1, 1, false),
        FIELD(NeuronCfgFlags, leak_rev, 2, 1, false),
        FIELD(NeuronCfgFlags, saturate, 3, 1, false),
        FIELD(NeuronCfgFlags, do_not_save, 4, 1, false),
        FIELD(NeuronCfgFlags, ns_source, 5, 1, false),
        FIELD(NeuronCfgFlags, ath_spike_enable, 6, 1, false),
        FIELD(NeuronCfgFlags, bth_spike_enable, 7, 1, false),
        FIELD(NeuronCfgFlags, ns_target, 8, 1, false),
        FIELD(Chip2ChipSpike, line, 0, 4, false),
        FIELD(Chip2ChipSpike, dx, 4, 9, true),
        FIELD(Chip2ChipSpike, dy, 13, 9, true),
        FIELD(Chip2ChipSpike, axon, 22, 9, false),
        FIELD(Chip2ChipSpike, dt, 31, 5, false),
        FIELD(Chip2ChipSpike, sign, 36, 1, false),
        FIELD(Chip2ChipSpike, attempts, 38, 2, false),
        FIELD(Chip2ChipNeuronState, dx, 4, 3, true),
        FIELD(Chip2ChipNeuronState, dy, 13, 4, true),
        FIELD(Chip2ChipNeuronState, neuron, 22, 9, false),
        FIELD(Chip2ChipNeuronState, attempts, 38, 2, false),
        FIELD(Chip2ChipCfgData, data, 4, 32, false),
        FIELD(Chip2ChipCfgPath, dx, 4, 14, true),
        FIELD(Chip2ChipCfgPath, dy, 18, 14, true),
        FIELD(Chip2ChipCfgCoreConfiguredFlag, configured, 32, 1, false),
        FIELD(ConfCoreCmdHdrPacket, type, 0, 4, false),
        FIELD(ConfCoreCmdHdrPacket, attempt_timeout, 8, 16, false),
        FIELD(ConfCoreCmdHdrPacket, core_on, 24, 1, false),
        FIELD(ConfCoreCmdHdrPacket, north_enable, 25, 1, false),
        FIELD(ConfCoreCmdHdrPacket, south_enable, 26, 1, false),
        FIELD(ConfCoreCmdHdrPacket, west_enable, 27, 1, false),
        FIELD(ConfCoreCmdHdrPacket, east_enable, 28, 1, false),
        FIELD(NeuronConfiguration, leak, 64, 16, true),
        FIELD(NeuronConfiguration, ath, 80, 16, false),
        FIELD(NeuronConfiguration, bth, 96, 16, false),
        FIELD(NeuronConfiguration, reset_value, 112, 16, false),
        FIELD(nnhw::VelkCore, is_active, 0, 1, false),
        FIELD(nnhw::VelkCore, is_alive, 1, 1, false),
        FIELD(nnhw::VelkCore, is_used, 2, 1, false),
        FIELD(nnhw::VelkCore, type, 3, 13, false),
        FIELD(tovbrd::MiProfile, major, 4, 4, false),
        FIELD(tovbrd::MiProfile, minor, 8, 4, false),
        FIELD(tovbrd::MiProfile, build, 12, 12, false),
        FIELD(tovbrd::MiProfile, presence_port_mask, 24, 8, false),
    };
}

TEST(BitFieldLayout, EveryFieldMatchesTheLiteralLayoutOnRandomRecords) {
    // A fixed seed keeps the random records the same from run to run.
    std::mt19937_64 engine(20261213);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const FieldCase& field : AllFields()) {
        SCOPED_TRACE(field.name);
        for (int round = 0; round < 200; ++round) {
            std::vector<uint8_t> bytes(field.record_size);
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(byte(engine));
            // Reading must equal the literal reading of the same bits, with sign extension for
            // signed fields.
            ASSERT_EQ(field.get(bytes.data()),
                      OracleGet(bytes.data(), field.first, field.width, field.is_signed));

            // Set a random in-range value: only the field's bits may change.
            const uint64_t raw = engine() & ((uint64_t{1} << field.width) - 1);
            // Sign-extended the same way as OracleGet; e.g. width 9 with raw 0x1FF gives -1, whose
            // low 9 bits are again 0x1FF, so the setter and the oracle write the same pattern.
            const int64_t value = field.is_signed && (raw >> (field.width - 1))
                                      ? static_cast<int64_t>(raw) - (int64_t{1} << field.width)
                                      : static_cast<int64_t>(raw);
            std::vector<uint8_t> expected = bytes;
            OracleSet(expected.data(), field.first, field.width, raw);
            field.set(bytes.data(), value);
            // The whole buffer is compared, so a setter that changes any bit outside its field
            // fails here.
            ASSERT_EQ(bytes, expected);
            // The value must also read back unchanged through the getter.
            ASSERT_EQ(field.get(bytes.data()), value);
        }
    }
}

// Values wider than a field are cut to the field's width, as the chip stores them.
TEST(BitFieldLayout, WritingTruncatesToTheFieldWidth) {
    NeuronStateTarget target;
    target.set_dx(4);
    // dx has 3 bits: 4 is 0b100, read back as -4.
    EXPECT_EQ(target.dx(), -4);
    target.set_dy(-9);
    // dy has 4 bits: -9 keeps its low bits 0b0111, read back as 7.
    EXPECT_EQ(target.dy(), 7);
    EXPECT_EQ(target.neuron(), 0u) << "neighbouring field untouched";

    SpikeTarget spike;
    spike.set_dt(33);
    // dt has 5 bits: 33 keeps 1.
    EXPECT_EQ(spike.dt(), 1u);
    spike.set_dx(256);
    // dx has 9 bits: 256 is 0b100000000, which is the sign bit, read back as -256.
    EXPECT_EQ(spike.dx(), -256);
    EXPECT_EQ(spike.dy(), 0);
}

// The indexed fields: two-bit synapse types and four-bit operation codes.
TEST(BitFieldLayout, IndexedFieldsMatchTheLiteralLayout) {
    std::mt19937_64 engine(7);
    NeuronConfiguration cfg;
    for (uint8_t& b : cfg.bytes) b = static_cast<uint8_t>(engine());
    for (std::size_t i = 0; i < kCoreAxons; ++i) {
        // Type i sits at bit 128 + 2i, i.e. from byte 16 on, where the literal neuron update reads
        // it.
        ASSERT_EQ(cfg.synapse_type(i), OracleGet(cfg.bytes.data(), 128 + 2 * i, 2, false)) << i;
    }
    for (std::size_t k = 0; k < 4; ++k) {
        // The ps codes fill bits 0 to 15 and the ns codes bits 16 to 31, four bits per k; argument
        // k is the whole byte 4 + k.
        EXPECT_EQ(cfg.ps_cop(k), OracleGet(cfg.bytes.data(), 4 * k, 4, false)) << k;
        EXPECT_EQ(cfg.ns_cop(k), OracleGet(cfg.bytes.data(), 16 + 4 * k, 4, false)) << k;
        EXPECT_EQ(cfg.arg(k), cfg.bytes[4 + k]) << k;
    }
    for (std::size_t i = 0; i < kCoreAxons; ++i) {
        // Each index changes a fresh copy, so the comparison shows that only that two-bit field
        // moved.
        NeuronConfiguration changed = cfg;
        const uint32_t value = static_cast<uint32_t>(engine() % 4);
        changed.set_synapse_type(i, value);
        std::array<uint8_t, 144> expected = cfg.bytes;
        OracleSet(expected.data(), 128 + 2 * i, 2, value);
        ASSERT_EQ(changed.bytes, expected) << i;
    }
    for (std::size_t k = 0; k < 4; ++k) {
        NeuronConfiguration changed = cfg;
        // The two patterns differ in every bit, so a setter that writes into the wrong code or the
        // wrong group shows up.
        changed.set_ps_cop(k, 0xA);
        changed.set_ns_cop(k, 0x5);
        std::array<uint8_t, 144> expected = cfg.bytes;
        OracleSet(expected.data(), 4 * k, 4, 0xA);
        OracleSet(expected.data(), 16 + 4 * k, 4, 0x5);
        ASSERT_EQ(changed.bytes, expected) << k;
    }
}

// The neuron-state value is spread over four ranges of the packet.
TEST(BitFieldLayout, NeuronStateValueMatchesItsFourRanges) {
    std::mt19937_64 engine(11);
    for (int round = 0; round < 1000; ++round) {
        Chip2ChipNeuronState packet;
        for (uint8_t& b : packet.bytes) b = static_cast<uint8_t>(engine());
        // The 16-bit value comes from packet bits 7 to 12 (value bits 0 to 5), 17 to 21 (6 to 10),
        // 31 (11) and 32 to 35 (12 to 15).
        const uint64_t expected = OracleGet(packet.bytes.data(), 7, 6, false) |
                                  OracleGet(packet.bytes.data(), 17, 5, false) << 6 |
                                  OracleGet(packet.bytes.data(), 31, 1, false) << 11 |
                                  OracleGet(packet.bytes.data(), 32, 4, false) << 12;
        // Compared as uint16 because the getter returns the signed value.
        ASSERT_EQ(static_cast<uint16_t>(packet.ns()), expected);

        const auto value = static_cast<int16_t>(engine());
        const auto before = packet.bytes;
        packet.set_ns(value);
        auto oracle = before;
        const auto raw = static_cast<uint16_t>(value);
        OracleSet(oracle.data(), 7, 6, raw);
        // OracleSet keeps only the low bits of each shifted value, e.g. bits 6 to 10 of raw for
        // the five-bit range.
        OracleSet(oracle.data(), 17, 5, raw >> 6);
        OracleSet(oracle.data(), 31, 1, raw >> 11);
        OracleSet(oracle.data(), 32, 4, raw >> 12);
        ASSERT_EQ(packet.bytes, oracle);
        // Reading back must give the same signed value that was written.
        ASSERT_EQ(packet.ns(), value);
    }
}

}  // namespace
}  // namespace velk
