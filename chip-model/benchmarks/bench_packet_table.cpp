// Packet encoding and decoding, and packet table files of 10 M packets.
#include <cstdio>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include <velk/packets.h>
#include <velk/tovbrd/packet_array.h>

namespace {

// Ten million packets, so a table file is large enough that one write or read takes milliseconds.
constexpr std::size_t kTablePackets = 10'000'000;

// Resizes first and then fills each entry in place: axon cycles 0 to 511, dx cycles -3 to 3 (i = 0
// gives -3, i = 6 gives 3), port cycles 0 to 3.
velk::tovbrd::PacketArray MakeTable(std::size_t count) {
    velk::tovbrd::PacketArray table;
    table.packets.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        velk::Chip2ChipSpike spike;
        spike.set_axon(static_cast<uint32_t>(i % 512));
        spike.set_dx(static_cast<int32_t>(i % 7) - 3);
        table.packets[i].packet = spike;
        table.packets[i].set_port(static_cast<uint32_t>(i % 4));
    }
    return table;
}

// The write and read benchmarks share this one file in the system temp directory, and each removes
// it when it ends.
std::string TablePath() {
    return (std::filesystem::temp_directory_path() / "velk_bench_packets.bin").string();
}

// Builds a spike from the counter's bits, converts it to a generic packet and back. DoNotOptimize
// on both keeps the round trip from being dropped. For i = 200, dx is 200 - 128 = 72 and dy is
// -(200 & 0x7F) = -72.
void BM_EncodeDecodeSpike(benchmark::State& state) {
    uint32_t i = 0;
    for (auto _ : state) {
        velk::Chip2ChipSpike spike;
        spike.set_line(i & 0xF);
        spike.set_dx(static_cast<int32_t>(i & 0xFF) - 128);
        spike.set_dy(-static_cast<int32_t>(i & 0x7F));
        spike.set_axon(i & 0x1FF);
        spike.set_dt(velk::SpikeDeliveryTick(i & 0x1F, 5));
        spike.set_attempts(3);
        const velk::Chip2ChipPacket packet = spike;
        benchmark::DoNotOptimize(packet);
        const velk::Chip2ChipSpike back(packet);
        benchmark::DoNotOptimize(back.dx() + back.dy() + back.axon() + back.dt() +
                                 static_cast<int>(packet.GetType()));
        ++i;
    }
}
BENCHMARK(BM_EncodeDecodeSpike);

void BM_WritePacketTable(benchmark::State& state) {
    const velk::tovbrd::PacketArray table = MakeTable(kTablePackets);
    const std::string path = TablePath();
    for (auto _ : state) {
        if (!table.Write(path, false)) state.SkipWithError("write failed");
    }
    // Counts 8 bytes on top of the packets' own size for each pass.
    state.SetBytesProcessed(state.iterations() *
                            (8 + kTablePackets * sizeof(velk::ScenarioPacket)));
    std::remove(path.c_str());
}
BENCHMARK(BM_WritePacketTable)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadPacketTable(benchmark::State& state) {
    const std::string path = TablePath();
    if (!MakeTable(kTablePackets).Write(path, false)) state.SkipWithError("write failed");
    // One table read again and again, so that the figure is the reader's and not the cost of
    // the first touch of fresh memory.
    velk::tovbrd::PacketArray table;
    table.packets.reserve(kTablePackets);
    for (auto _ : state) {
        // Emptying the vector and reopening the file make each pass read the whole table from the
        // start.
        table.packets.clear();
        table.Close();
        table.Open(path);
        benchmark::DoNotOptimize(table.Read());
    }
    state.SetBytesProcessed(state.iterations() *
                            (8 + kTablePackets * sizeof(velk::ScenarioPacket)));
    std::remove(path.c_str());
}
BENCHMARK(BM_ReadPacketTable)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
