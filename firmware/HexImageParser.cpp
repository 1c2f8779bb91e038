// The image codecs: Intel HEX parsing into an image holder, the binary load's
// completion, padding and CRC. No file access here.
#include "firmware/FirmwareImage.h"

#include "link/Crc16.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr size_t HEADER_COLUMNS = 9; // mark, two count digits, four address digits, two type digits

// '0'..'9' and 'a'..'f' are digits; any other character c counts as c - 55,
// which makes 'A'..'F' 10..15 and lets every other character through as a
// wrong value rather than an error, as the boards' files have always loaded.
constexpr std::array<int16_t, 256> MakeDigitTable()
{
    std::array<int16_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        if (c >= '0' && c <= '9')
            table[c] = static_cast<int16_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            table[c] = static_cast<int16_t>(c - 'a' + 10);
        else
            table[c] = static_cast<int16_t>(c - 55);
    }
    return table;
}

constexpr auto kDigit = MakeDigitTable();

// The byte of every pair of characters, indexed by first | second << 8: one
// load per byte on the hot path instead of two digit look-ups. A plain array
// keeps the compile-time build within every compiler's evaluation limits.
struct PairTable {
    uint8_t byValue[65536];
};

constexpr PairTable MakePairTable()
{
    PairTable table{};
    for (int first = 0; first < 256; ++first) {
        const int nHigh = kDigit[first] * 16;
        for (int second = 0; second < 256; ++second)
            table.byValue[first | second << 8] = static_cast<uint8_t>(nHigh + kDigit[second]);
    }
    return table;
}

constexpr PairTable kPair = MakePairTable();

inline uint8_t HexByte(const uint8_t* pDigits) { return kPair.byValue[pDigits[0] | (pDigits[1] << 8)]; }

// The record address is read digit by digit, most significant first.
inline uint32_t HexWord(const uint8_t* pDigits)
{
    int32_t nValue = 0;
    for (int i = 0; i < 4; ++i)
        nValue = nValue * 16 + kDigit[pDigits[i]];
    return static_cast<uint32_t>(nValue) & 0xFFFF;
}

inline uint32_t ByteSum(const uint8_t* pDigits, size_t nBytes)
{
    uint32_t nSum = 0;
    for (size_t i = 0; i < nBytes; ++i)
        nSum += HexByte(pDigits + 2 * i);
    return nSum;
}

// A record is whole when its checksum digits lie on the line.
inline bool IsWholeRecord(size_t nLength, uint8_t nCount) { return nLength >= HEADER_COLUMNS + 2u * nCount + 2; }

// CR LF ends a line as LF does.
inline size_t WithoutCr(const uint8_t* pLine, size_t nLength)
{
    return (nLength > 0 && pLine[nLength - 1] == '\r') ? nLength - 1 : nLength;
}

DeviceNameWindow NameWindow(uint32_t dwBase, uint32_t nLength0x2000, uint32_t nLengthOther)
{
    if (dwBase == 0x2000)
        return {0x411, nLength0x2000};
    if (dwBase == 0x4000 || dwBase == 0x10000)
        return {0x420, nLengthOther};
    return {0, 0};
}

} // namespace

DeviceNameWindow HexNameWindow(uint32_t dwBase) { return NameWindow(dwBase, 8, 9); }

DeviceNameWindow BinNameWindow(uint32_t dwBase) { return NameWindow(dwBase, 10, 10); }

HexImageParser::HexImageParser(ImageTarget& target, LoadStats& stats)
    : m_target(target), m_stats(stats), m_window(HexNameWindow(target.dwBase))
{
    std::memset(m_target.pImage, 0xFF, IMAGE_CAPACITY);
    m_target.dwSize = 0;
    m_stats = LoadStats{};
}

void HexImageParser::Feed(const uint8_t* pData, size_t nCount)
{
    while (nCount > 0) {
        const auto* pEnd = static_cast<const uint8_t*>(std::memchr(pData, '\n', nCount));
        if (!pEnd) {
            AddToCarry(pData, nCount);
            return;
        }
        const size_t nLine = static_cast<size_t>(pEnd - pData);
        if (m_nCarry == 0) {
            ParseLine(pData, WithoutCr(pData, nLine)); // the common case: the line lies whole in this piece
        } else {
            AddToCarry(pData, nLine);
            EndCarriedLine();
        }
        pData = pEnd + 1;
        nCount -= nLine + 1;
    }
}

void HexImageParser::Finish()
{
    if (m_nCarry > 0)
        EndCarriedLine(); // a last line without a line end
    SealImage(m_target);
}

// Columns past MAX_LINE_COLUMNS never matter, so only those are kept.
void HexImageParser::AddToCarry(const uint8_t* pData, size_t nCount)
{
    const size_t nRoom = MAX_LINE_COLUMNS - m_nCarry;
    const size_t nTake = std::min(nCount, nRoom);
    std::memcpy(m_carry + m_nCarry, pData, nTake);
    m_nCarry += nTake;
    if (nCount > nRoom)
        m_bCarryCut = true;
}

void HexImageParser::EndCarriedLine()
{
    // A cut line is at least MAX_LINE_COLUMNS long without its CR.
    const size_t nLength = m_bCarryCut ? MAX_LINE_COLUMNS : WithoutCr(m_carry, m_nCarry);
    ParseLine(m_carry, nLength);
    m_nCarry = 0;
    m_bCarryCut = false;
}

// The mark in column 0 is not examined, the line's length is not compared
// with the byte count, and nothing past the line's end is read.
void HexImageParser::ParseLine(const uint8_t* pLine, size_t nLength)
{
    ++m_nLine;
    nLength = std::min(nLength, MAX_LINE_COLUMNS);
    if (nLength < HEADER_COLUMNS) {
        ++m_stats.nShortLines;
        return;
    }
    const uint8_t nCount = HexByte(pLine + 1);
    const uint8_t byType = HexByte(pLine + 7);
    const bool bWhole = IsWholeRecord(nLength, nCount);
    if (!bWhole)
        ++m_stats.nShortLines;

    switch (byType) {
    case 0x00:
        ParseDataRecord(pLine, nLength);
        return;
    case 0x01:
        m_bSeenEof = true; // reading goes on: data after it still loads
        break;
    case 0x02:   // extended segment address: value x 16
    case 0x04: { // extended linear address: value x 65536
        // Its two bytes are read where they stand, whatever the byte count
        // says. The last of the two kinds seen applies to the data after it.
        if (nLength >= HEADER_COLUMNS + 4) {
            const uint32_t dwValue = (static_cast<uint32_t>(HexByte(pLine + 9)) << 8) | HexByte(pLine + 11);
            m_dwOffset = byType == 0x02 ? dwValue << 4 : dwValue << 16;
        }
        break;
    }
    default:
        ++m_stats.nIgnoredRecords; // start addresses (03, 05) and unknown types place no data
        break;
    }
    if (bWhole && (ByteSum(pLine + 1, 4u + nCount + 1u) & 0xFF) != 0)
        NoteProblem(PROBLEM_WRONG_CHECKSUM);
}

void HexImageParser::ParseDataRecord(const uint8_t* pLine, size_t nLength)
{
    ImageTarget& target = m_target;
    const uint8_t nCount = HexByte(pLine + 1);
    const bool bWhole = IsWholeRecord(nLength, nCount);
    if (m_bSeenEof)
        ++m_stats.nRecordsAfterEof;

    // An addition, not an OR: a segment offset overlaps the record address.
    // Neither kind of offset can carry the sum past 32 bits.
    const uint32_t dwFull = m_dwOffset + HexWord(pLine + 3);
    if (!target.bBaseSet) {
        // The file's first data record decides where the image lies, whatever the device kind said.
        target.dwBase = dwFull;
        target.bBaseSet = 1;
        m_window = HexNameWindow(dwFull);
    }
    if (dwFull < target.dwBase) {
        ++m_stats.nRecordsBelowBase;
        NoteProblem(PROBLEM_BELOW_BASE);
        if (bWhole && (ByteSum(pLine + 1, 4u + nCount + 1u) & 0xFF) != 0)
            NoteProblem(PROBLEM_WRONG_CHECKSUM);
        return;
    }

    const uint32_t dwOffset = dwFull - target.dwBase;
    const uint8_t* pDigits = pLine + HEADER_COLUMNS;
    const uint32_t nTake = std::min<uint32_t>(nCount, static_cast<uint32_t>((nLength - HEADER_COLUMNS) / 2));
    const uint32_t nInside = dwOffset < IMAGE_CAPACITY ? std::min(nTake, IMAGE_CAPACITY - dwOffset) : 0;

    uint32_t nSum = 0;
    if (nInside > 0) {
        uint8_t* pOut = target.pImage + dwOffset;
        for (uint32_t i = 0; i < nInside; ++i) {
            const uint8_t byValue = HexByte(pDigits + 2 * i);
            pOut[i] = byValue;
            nSum += byValue;
        }
        const uint32_t dwNameEnd = m_window.dwStart + m_window.nLength;
        const uint32_t dwFrom = std::max(dwOffset, m_window.dwStart);
        const uint32_t dwTo = std::min(dwOffset + nInside, dwNameEnd);
        for (uint32_t dw = dwFrom; dw < dwTo; ++dw)
            target.szDeviceName[dw - m_window.dwStart] = static_cast<char>(target.pImage[dw]);
    }
    // Bytes that would fall outside the image are not written anywhere.
    m_stats.nBytesOutsideImage += nTake - nInside;
    if (nTake > nInside)
        NoteProblem(PROBLEM_BEYOND_IMAGE);

    // The size is the end of the highest record, not the number of bytes written.
    if (dwOffset < IMAGE_CAPACITY && dwOffset + nInside > target.dwSize)
        target.dwSize = dwOffset + nInside;

    if (bWhole) {
        nSum += ByteSum(pLine + 1, 4) + ByteSum(pDigits + 2 * nInside, nCount - nInside + 1u);
        if ((nSum & 0xFF) != 0)
            NoteProblem(PROBLEM_WRONG_CHECKSUM);
    }
}

// Counts a line with a problem and keeps its number among the first few.
void HexImageParser::NoteProblem(LoadProblem eKind)
{
    if (eKind == PROBLEM_WRONG_CHECKSUM)
        ++m_stats.nChecksumMismatches;
    ProblemLines& lines = m_stats.problems[eKind];
    if (lines.nLines < PROBLEM_LINES_KEPT)
        lines.anFirstLines[lines.nLines] = m_nLine;
    ++lines.nLines;
}

void ParseHexImage(ImageTarget& target, const uint8_t* pData, size_t nCount, LoadStats& stats)
{
    HexImageParser parser(target, stats);
    parser.Feed(pData, nCount);
    parser.Finish();
}

void FinishBinImage(ImageTarget& target, uint32_t nLength)
{
    target.dwSize = std::min(nLength, IMAGE_CAPACITY);
    const DeviceNameWindow window = BinNameWindow(target.dwBase);
    std::memcpy(target.szDeviceName, target.pImage + window.dwStart, window.nLength);
    SealImage(target);
}

void SealImage(ImageTarget& target)
{
    // IMAGE_CAPACITY is a multiple of 8, so padding never leaves the image.
    target.dwSize = std::min(target.dwSize, IMAGE_CAPACITY);
    while (target.dwSize % 8 != 0)
        target.pImage[target.dwSize++] = 0xFF;
    target.wCrc = Crc16(target.pImage, target.dwSize);
}
