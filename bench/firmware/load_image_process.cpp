// A whole process that loads one image file as the page does and prints the
// page's message line: what the loading comparison times against objcopy and
// srec_cat until the command line's inspect exists. With --make FILE.hex
// FILE.bin it writes the benchmark's image instead.
#include "BenchImage.h"

#include "firmware/FirmwareImage.h"
#include "pages/ImageStore.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--make") == 0) {
        const std::vector<uint8_t> image = benchimage::RandomImage();
        const std::string text = benchimage::HexText(image);
        if (!benchimage::WriteFile(argv[2], text.data(), text.size()) ||
            !benchimage::WriteFile(argv[3], image.data(), image.size())) {
            std::fprintf(stderr, "cannot write %s or %s\n", argv[2], argv[3]);
            return 1;
        }
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.hex|FILE.bin\n       %s --make FILE.hex FILE.bin\n", argv[0], argv[0]);
        return 2;
    }
    const size_t nLength = std::strlen(argv[1]);
    const bool bBinary = nLength >= 4 && std::strcmp(argv[1] + nLength - 4, ".bin") == 0;
    ApplyDeviceSelection(true, bBinary ? 2 : 0);
    char szMessage[LOAD_MESSAGE_SIZE];
    const LoadResult result = LoadFirmwareFile(argv[1], szMessage, sizeof szMessage);
    std::printf("%s\n", szMessage);
    return result == LOAD_OK ? 0 : 1;
}
