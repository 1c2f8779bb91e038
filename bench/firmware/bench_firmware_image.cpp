// Loading a 1 MiB image in process, CRC included: from an Intel HEX file,
// from a binary file, and the HEX parser alone on text already in memory.
#include "BenchImage.h"

#include "firmware/FirmwareImage.h"
#include "pages/ImageStore.h"
#include "link/Crc16.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Members are initialised in the order declared: the HEX text and the CRC are computed from image,
// so image must stay first.
struct BenchFiles {
    std::vector<uint8_t> image = benchimage::RandomImage();
    std::string hexText = benchimage::HexText(image);
    uint16_t wCrc = Crc16(image.data(), image.size());
    std::string dir;
    std::string hexPath;
    std::string binPath;

    BenchFiles()
    {
        // mkdtemp replaces the six X's in place, so it needs a writable string, which afterwards
        // holds the directory's real name.
        std::string pattern = (std::filesystem::temp_directory_path() / "qm-bench-image-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        dir = pattern;
        hexPath = dir + "/image.hex";
        binPath = dir + "/image.bin";
        if (!benchimage::WriteFile(hexPath, hexText.data(), hexText.size()) ||
            !benchimage::WriteFile(binPath, image.data(), image.size()))
            std::abort();
    }
    ~BenchFiles()
    {
        // With an error code remove_all reports failure without throwing a filesystem error, which
        // matters in a destructor.
        std::error_code error;
        std::filesystem::remove_all(dir, error);
    }
};

// Built on the first call and removed at program exit. Each benchmark calls it before its loop,
// which keeps the set-up out of the timing.
BenchFiles& Files()
{
    static BenchFiles files;
    return files;
}

// The loaders leave their outcome in globals, so size and CRC are compared as well as the result
// code.
bool LoadedAsExpected(LoadResult result)
{
    return result == LOAD_OK && g_dwImageSize == IMAGE_CAPACITY && g_wImageCrc == Files().wCrc;
}

void BM_LoadHexImage(benchmark::State& state)
{
    const BenchFiles& files = Files();
    for (auto _ : state) {
        // Cleared so that each pass starts without a base marked as set by the one before.
        g_bImageBaseSet = 0;
        const LoadResult result = LoadHexImage(files.hexPath.c_str());
        if (!LoadedAsExpected(result) || g_dwImageBase != benchimage::FLASH_BASE) {
            state.SkipWithError("the HEX file did not load as the image");
            // SkipWithError does not leave the loop by itself.
            break;
        }
    }
    // Counts characters of HEX text, about 2.75 for each image byte, so this rate does not compare
    // directly with the binary benchmark's.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * files.hexText.size()));
}
BENCHMARK(BM_LoadHexImage)->Unit(benchmark::kMillisecond);

void BM_LoadBinImage(benchmark::State& state)
{
    const BenchFiles& files = Files();
    for (auto _ : state) {
        // The base is not checked here, since a raw binary carries no address.
        const LoadResult result = LoadBinImage(files.binPath.c_str());
        if (!LoadedAsExpected(result)) {
            state.SkipWithError("the binary file did not load as the image");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * files.image.size()));
}
BENCHMARK(BM_LoadBinImage)->Unit(benchmark::kMillisecond);

void BM_ParseHexInMemory(benchmark::State& state)
{
    const BenchFiles& files = Files();
    // Static and allocated before the loop, so the timing covers parsing and not the 1 MiB
    // allocation.
    static std::vector<uint8_t> buffer(IMAGE_CAPACITY);
    for (auto _ : state) {
        // A fresh target and fresh statistics for each pass, so nothing carries over; the CRC then
        // stands for the whole image.
        ImageTarget target;
        target.pImage = buffer.data();
        LoadStats stats{};
        ParseHexImage(target, reinterpret_cast<const uint8_t*>(files.hexText.data()), files.hexText.size(), stats);
        if (target.wCrc != files.wCrc) {
            state.SkipWithError("the HEX text did not parse as the image");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * files.hexText.size()));
}
BENCHMARK(BM_ParseHexInMemory)->Unit(benchmark::kMillisecond);

} // namespace
