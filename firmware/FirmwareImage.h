#pragma once
// The firmware image: a 1 MiB buffer with its size, CRC, flash base address
// and device name, loaded from an Intel HEX or a raw binary file.
//
// The loaders work on an ImageTarget, so any holder of a 1 MiB buffer (the
// main window's store in pages/ImageStore.h, the simulated board's flash, a
// test, one board of several) loads files exactly as the page does. The HEX parser
// is fed bytes, not a file, so that it can be driven from memory and fuzzed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

constexpr uint32_t IMAGE_CAPACITY = 0x100000; // bytes of the image, 1 MiB
constexpr int DEVICE_NAME_SIZE = 10;           // only the first 8 bytes are compared

// ---------------------------------------------------------------------------
// Load results and the page's texts for them.

enum LoadResult : int32_t {
    LOAD_OK = 0,
    LOAD_EMPTY_PATH = 1,  // the path is empty
    LOAD_NO_FILE = 2,     // no file exists at the path
    LOAD_CANNOT_OPEN = 3, // the file exists but cannot be opened for reading
    LOAD_TOO_LARGE = 4,   // a binary file longer than IMAGE_CAPACITY; nothing is cut silently
};

// Lines a HEX load could not take as the file wrote them. The load goes on
// as always; the fronts ask (desktop) or refuse (command line) before such
// an image is downloaded.
enum LoadProblem : int32_t {
    PROBLEM_WRONG_CHECKSUM = 0, // a whole record whose checksum does not add up
    PROBLEM_BELOW_BASE = 1,     // a data record below the base address, dropped
    PROBLEM_BEYOND_IMAGE = 2,   // a data record with bytes past IMAGE_CAPACITY, not written
    LOAD_PROBLEM_KINDS = 3,
};
constexpr int PROBLEM_LINES_KEPT = 4;

struct ProblemLines {
    uint64_t nLines;                        // lines with the problem
    uint64_t anFirstLines[PROBLEM_LINES_KEPT]; // their first line numbers, counted from 1
};

// What a load met that it went through without failing, for the command
// line's warnings. None of these changes what is loaded.
struct LoadStats {
    uint64_t nBytesOutsideImage;  // HEX data bytes at image offsets >= IMAGE_CAPACITY, not written
    uint64_t nIgnoredRecords;     // records of types other than 00, 01, 02 and 04
    uint64_t nRecordsBelowBase;   // data records below the base address, dropped whole
    uint64_t nRecordsAfterEof;    // data records after an end-of-file record (still loaded)
    uint64_t nChecksumMismatches; // whole records whose checksum does not add up (still loaded)
    uint64_t nShortLines;         // lines shorter than the record they announce, empty ones included
    ProblemLines problems[LOAD_PROBLEM_KINDS];
};

// True when any line could not be loaded as written.
bool HasLoadProblems(const LoadStats& stats);

// One sentence per kind, for example "2 lines have a wrong checksum (first:
// line 17)."; empty when the load met no line of that kind.
std::string DescribeLoadProblem(const LoadStats& stats, LoadProblem eKind);

// Every kind's sentence that is not empty, one per line.
std::string DescribeLoadProblems(const LoadStats& stats);

// ---------------------------------------------------------------------------
// An image holder the loaders write into. The holder owns the buffer.

struct ImageTarget {
    uint8_t* pImage = nullptr;  // IMAGE_CAPACITY bytes
    uint32_t dwSize = 0;
    uint16_t wCrc = 0;
    uint32_t dwBase = 0;
    int32_t bBaseSet = 0;
    char szDeviceName[DEVICE_NAME_SIZE] = {};
};

// Image offsets whose bytes make up the device name, chosen by the base
// address at the time of the load. nLength is 0 when the base has no window.
struct DeviceNameWindow {
    uint32_t dwStart;
    uint32_t nLength;
};
DeviceNameWindow HexNameWindow(uint32_t dwBase); // 0x411..0x418 or 0x420..0x428
DeviceNameWindow BinNameWindow(uint32_t dwBase); // 0x411..0x41A or 0x420..0x429

// Streaming Intel HEX parser. Construction starts a load (image filled with
// 0xFF, size 0, address offset 0, stats cleared); Feed takes the file in
// pieces of any size; Finish takes a last line without a line end, pads and
// computes the CRC. Base, base flag and name are taken from the target as
// they are, so a holder clears bBaseSet and the name first where it should.
// Memory use is fixed: one partial line of at most the relevant columns.
class HexImageParser {
public:
    HexImageParser(ImageTarget& target, LoadStats& stats);
    void Feed(const uint8_t* pData, size_t nCount);
    void Finish();

    // Columns a line can use: mark, count, address, type, 255 data bytes, checksum.
    static constexpr size_t MAX_LINE_COLUMNS = 1 + 2 + 4 + 2 + 2 * 255 + 2;

private:
    void ParseLine(const uint8_t* pLine, size_t nLength);
    void ParseDataRecord(const uint8_t* pLine, size_t nLength);
    void AddToCarry(const uint8_t* pData, size_t nCount);
    void NoteProblem(LoadProblem eKind);
    void EndCarriedLine();

    ImageTarget& m_target;
    LoadStats& m_stats;
    uint32_t m_dwOffset = 0;      // address offset of the last type 02 or 04 record
    uint64_t m_nLine = 0;         // number of the line being parsed, counted from 1
    bool m_bSeenEof = false;      // an end-of-file record has gone by
    DeviceNameWindow m_window{0, 0};
    size_t m_nCarry = 0;          // bytes of the unfinished line held in m_carry; 0 = none
    bool m_bCarryCut = false;     // the unfinished line is longer than m_carry
    uint8_t m_carry[MAX_LINE_COLUMNS];
};

// Whole HEX file held in memory, start to end (tests, fuzzing, the board).
void ParseHexImage(ImageTarget& target, const uint8_t* pData, size_t nCount, LoadStats& stats);

// Completes a binary load whose nLength file bytes are already at
// target.pImage: size, device name, padding and CRC.
void FinishBinImage(ImageTarget& target, uint32_t nLength);

// Pads the image with 0xFF to a multiple of 8 and computes its CRC.
void SealImage(ImageTarget& target);

// File loaders into any holder. pStats may be nullptr. On codes 1 to 4 the
// target's buffer, size and CRC are left as they were, except when a binary
// stream that cannot be measured first (a pipe) proves too long: its image is
// then left empty, size 0.
LoadResult LoadHexImageInto(ImageTarget& target, const char* szPath, LoadStats* pStats = nullptr);
LoadResult LoadBinImageInto(ImageTarget& target, const char* szPath, LoadStats* pStats = nullptr);

// ---------------------------------------------------------------------------
// The firmware page's load procedure and its texts.

constexpr size_t LOAD_MESSAGE_SIZE = 128;

// Kind 3 loads binary files; every other kind, 0 included, Intel HEX.
inline bool IsBinaryKind(int32_t nDeviceKind) { return nDeviceKind == 3; }

// The open-file dialog's filter for the kind.
const char* ImageFileFilter(int32_t nDeviceKind);

// The message line for a result: success formatted with size and CRC.
void FormatLoadMessage(char* szOut, size_t nOutSize, bool bBinary, LoadResult result, uint32_t dwSize,
                       uint16_t wCrc);

// The CPU-core message box for a device name, or nullptr for none.
const char* DeviceNameMessage(const char* szDeviceName);

// ---------------------------------------------------------------------------
// The device selection: radio index -> kind, default base, file kind.

struct DeviceKind {
    int32_t nDeviceKind;
    uint32_t dwImageBase;
    bool bBinaryFiles;
};
DeviceKind DeviceKindFor(int32_t nDevice); // 0 K60(HEX), 1 K10(non-OS), any other K60(BIN)
