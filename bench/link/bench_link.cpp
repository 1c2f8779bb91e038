// Throughput of the CRC (the image CRC runs it over up to 1 MB) and of
// framing the largest unit, a 408-byte firmware block.
#include "link/Crc16.h"
#include "link/Framing.h"
#include "link/TxRing.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

std::vector<uint8_t> RandomBytes(size_t nCount)
{
    std::mt19937 rng(1);
    std::vector<uint8_t> bytes(nCount);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(rng());
    return bytes;
}

constexpr size_t kMiB = 1 << 20;

void BM_Crc16(benchmark::State& state)
{
    const auto bytes = RandomBytes(kMiB);
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc16(bytes.data(), bytes.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kMiB));
}
BENCHMARK(BM_Crc16);

void BM_Crc16Bitwise(benchmark::State& state)
{
    const auto bytes = RandomBytes(kMiB);
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc16Bitwise(bytes.data(), bytes.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kMiB));
}
BENCHMARK(BM_Crc16Bitwise);

// One 408-byte unit framed into a ring and drained, as the worker does.
void BM_EncodeFrame(benchmark::State& state)
{
    const uint8_t byMode = static_cast<uint8_t>(state.range(0));
    state.SetLabel(byMode == FRAME_MODE_RTU ? "RTU" : "TCP");
    CLinkFraming framing([](uint8_t) { return 0; });
    framing.Begin(byMode);
    const auto unit = RandomBytes(408);
    TxRing ring;
    ring.Reset();
    uint8_t out[TX_RING_SIZE];
    for (auto _ : state) {
        framing.Encode(ring, unit.data(), static_cast<int>(unit.size()));
        benchmark::DoNotOptimize(DrainTxRing(ring, out));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(unit.size()));
}
BENCHMARK(BM_EncodeFrame)->Arg(FRAME_MODE_RTU)->Arg(FRAME_MODE_TCP);

} // namespace
