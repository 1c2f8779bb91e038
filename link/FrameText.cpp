/*
 * Turns a block of link bytes into one line of text. DescribeBlock hands the remaining bytes to
 * the serial or the Ethernet describer, which returns how many it used, so the next frame starts
 * there. Both describers get the data length from DataLength before WriteFields runs, because the
 * field writers read fixed offsets without bounds checks of their own. All text goes through one
 * CTextWriter, and the walk stops once that is full. The direction has to be passed along, since
 * one function code can have different names, lengths and fields in a request and in a reply.
 */
#include "link/FrameText.h"

#include "link/Crc16.h"
#include "link/Protocol.h"

namespace {

// The tool sends the image in blocks of this many bytes; a block's number
// follows from its flash address.
constexpr uint32_t IMAGE_BLOCK_SIZE = 400;

// A read reply lists this many register values, then "...".
constexpr uint32_t SHOWN_REGISTER_COUNT = 8;

// Unit address and function code before the data; the CRC after it (serial);
// the MBAP header up to the unit address (Ethernet).
constexpr size_t UNIT_HEAD_SIZE = 2;
constexpr size_t RTU_CRC_SIZE = 2;
constexpr size_t MBAP_PREFIX_SIZE = 6;

// Data lengths that are no number of bytes: the function has no length of
// its own (unknown codes, a rejection), or the field that gives it is not yet
// in the block.
constexpr size_t LENGTH_REST = static_cast<size_t>(-1);
// Both markers sit at the top of size_t, so they must be tested before any arithmetic: this one
// plus the four unit and CRC bytes would wrap round to 2.
constexpr size_t LENGTH_NOT_YET = static_cast<size_t>(-2);

// Appends text to a fixed buffer, NUL-terminated after every character, and
// drops whatever no longer fits.
class CTextWriter {
public:
    CTextWriter(char* szOut, size_t nSize) : m_szOut(szOut), m_nSize(nSize)
    {
        if (m_nSize > 0)
            m_szOut[0] = '\0';
    }

    // One place is held back for the NUL. A size of 0 or 1 therefore counts as full from the
    // start, and Char never touches the buffer.
    bool IsFull() const { return m_nLength + 1 >= m_nSize; }
    size_t Length() const { return m_nLength; }

    void Char(char c)
    {
        if (IsFull())
            return;
        m_szOut[m_nLength++] = c;
        m_szOut[m_nLength] = '\0';
    }

    void Text(const char* sz)
    {
        while (*sz && !IsFull())
            Char(*sz++);
    }

    void Decimal(uint32_t dwValue)
    {
        // Ten digits hold the largest value, 4294967295. They come out lowest first, so they are
        // collected here and written backwards; the do loop makes 0 print as "0".
        char digits[10];
        int nDigits = 0;
        do {
            digits[nDigits++] = static_cast<char>('0' + dwValue % 10);
            dwValue /= 10;
        } while (dwValue);
        while (nDigits > 0)
            Char(digits[--nDigits]);
    }

    // Upper-case hexadecimal, at least nMinDigits digits, no prefix.
    void HexDigits(uint32_t dwValue, int nMinDigits)
    {
        int nDigits = 1;
        // The limit of 8 stops the shift before it reaches 32 bits, which would be undefined. For
        // 0x1A2 the loop ends at 3 digits, and a minimum of 4 then gives "01A2".
        while (nDigits < 8 && (dwValue >> (4 * nDigits)) != 0)
            ++nDigits;
        if (nDigits < nMinDigits)
            nDigits = nMinDigits;
        while (nDigits > 0) {
            --nDigits;
            Char("0123456789ABCDEF"[(dwValue >> (4 * nDigits)) & 0xF]);
        }
    }

    void Hex(uint32_t dwValue, int nMinDigits)
    {
        Text("0x");
        HexDigits(dwValue, nMinDigits);
    }

    // "1 byte", "2 bytes".
    void Count(size_t nCount, const char* szNoun)
    {
        Decimal(static_cast<uint32_t>(nCount > 0xFFFFFFFFu ? 0xFFFFFFFFu : nCount));
        Char(' ');
        Text(szNoun);
        if (nCount != 1)
            Char('s');
    }

private:
    char* m_szOut;
    size_t m_nSize;
    size_t m_nLength = 0;
};

// Names a code as the tool sends it. Null means the code has no name in this direction; WriteHead
// then prints its number, and WriteFields prints a byte count instead of fields.
const char* RequestName(uint8_t byFunction)
{
    switch (byFunction) {
    case FN_READ_INPUT_REGISTERS: return "read input registers";
    case FN_WRITE_SINGLE_REGISTER: return "write single register";
    case FN_INFO: return "firmware information request";
    case FN_BOOT_ANSWER: return "boot-loader answer";
    case FN_DOWNLOAD_START: return "download start";
    case FN_DATA_BLOCK: return "data block";
    case FN_DOWNLOAD_END: return "download end";
    case FN_STOP: return "stop";
    default: return nullptr;
    }
}

// The same lookup for codes from the board. An exception reply carries the request's code with
// FN_EXCEPTION_BIT set, so those combinations need cases of their own. A code named here should
// also have a length in DataLength, or be handled as FN_REJECTED is.
const char* ReplyName(uint8_t byFunction)
{
    switch (byFunction) {
    case FN_READ_INPUT_REGISTERS: return "registers";
    case FN_READ_INPUT_REGISTERS | FN_EXCEPTION_BIT:
    case FN_WRITE_SINGLE_REGISTER | FN_EXCEPTION_BIT: return "exception";
    case FN_WRITE_SINGLE_REGISTER: return "written";
    case FN_BOOT_REQUEST: return "boot-loader request";
    case FN_INFO: return "firmware information";
    case FN_DOWNLOAD_START: return "start accepted";
    case FN_DATA_BLOCK: return "block accepted";
    case FN_DOWNLOAD_END: return "download result";
    case FN_STOP: return "stopped";
    case FN_NAME_VERDICT: return "device-name verdict";
    case FN_RESEND: return "resend request";
    case FN_REJECTED: return "image rejected";
    default: return nullptr;
    }
}

// Data bytes after the function code: fixed by the code and direction, or
// read from the data (a read reply's byte count, a data block's n).
size_t DataLength(bool bSent, uint8_t byFunction, const uint8_t* pData, size_t nData)
{
    if (bSent) {
        switch (byFunction) {
        case FN_READ_INPUT_REGISTERS:
        case FN_WRITE_SINGLE_REGISTER: return 4;
        case FN_INFO:
        case FN_DOWNLOAD_END:
        case FN_STOP: return 0;
        case FN_BOOT_ANSWER: return 1;
        case FN_DOWNLOAD_START: return 6;
        // The count sits behind a four-byte address, so six bytes must be present before it can be
        // read. A count of 400 gives a length of 406.
        case FN_DATA_BLOCK: return nData < 6 ? LENGTH_NOT_YET : 6 + GetBE16(pData + 4);
        default: return LENGTH_REST;
        }
    }
    switch (byFunction) {
    // The count byte itself is part of the data: a count of 16 gives 17.
    case FN_READ_INPUT_REGISTERS: return nData < 1 ? LENGTH_NOT_YET : 1 + static_cast<size_t>(pData[0]);
    case FN_READ_INPUT_REGISTERS | FN_EXCEPTION_BIT:
    case FN_WRITE_SINGLE_REGISTER | FN_EXCEPTION_BIT:
    case FN_DOWNLOAD_END: return 1;
    case FN_WRITE_SINGLE_REGISTER: return 4;
    case FN_BOOT_REQUEST:
    case FN_INFO: return 6;
    case FN_DOWNLOAD_START:
    case FN_DATA_BLOCK:
    case FN_STOP:
    case FN_RESEND: return 0;
    case FN_NAME_VERDICT: return 5;
    default: return LENGTH_REST; // FN_REJECTED too: its data is never examined
    }
}

// "04 read input registers", or "function 0x55" for a code with no name.
void WriteHead(CTextWriter& w, bool bSent, uint8_t byFunction)
{
    const char* szName = bSent ? RequestName(byFunction) : ReplyName(byFunction);
    if (!szName) {
        w.Text("function ");
        w.Hex(byFunction, 2);
        return;
    }
    w.HexDigits(byFunction, 2);
    w.Char(' ');
    w.Text(szName);
}

void WriteUnitNote(CTextWriter& w, uint8_t byUnit)
{
    if (byUnit == UNIT_ADDRESS)
        return;
    w.Text("unit ");
    w.Decimal(byUnit);
    w.Text(" (not 1): ");
}

void WriteSizeAndCrc(CTextWriter& w, const uint8_t* pData)
{
    // Reads six bytes, a four-byte size and a two-byte CRC, both high byte first; DataLength
    // returns 6 for the codes that come here.
    const uint32_t dwSize = GetBE32(pData);
    w.Text(": size ");
    w.Hex(dwSize, 6);
    w.Text(" (");
    w.Decimal(dwSize);
    w.Text("), CRC ");
    w.Hex(GetBE16(pData + 4), 4);
}

void WriteAddressAndValue(CTextWriter& w, const uint8_t* pData)
{
    const uint16_t wValue = GetBE16(pData + 2);
    w.Text(": address ");
    w.Hex(GetBE16(pData), 4);
    w.Text(", value ");
    w.Hex(wValue, 4);
    w.Text(" (");
    w.Decimal(wValue);
    w.Char(')');
}

// A status byte, with its meaning where the code has one.
void WriteStatus(CTextWriter& w, uint8_t byStatus, const char* szMeaning)
{
    w.Text(": ");
    w.Decimal(byStatus);
    if (szMeaning) {
        w.Text(" (");
        w.Text(szMeaning);
        w.Char(')');
    }
}

const char* ExceptionMeaning(uint8_t byCode)
{
    switch (byCode) {
    case 1: return "illegal function";
    case 2: return "illegal data address";
    case 3: return "illegal data value";
    case 4: return "server device failure";
    default: return nullptr;
    }
}

void WriteDataBlock(CTextWriter& w, const uint8_t* pData, const FrameTextContext& context)
{
    const uint32_t dwAddress = GetBE32(pData);
    // The comparison keeps the unsigned subtraction from wrapping for an address below the image.
    // Blocks count from 1: an address 800 bytes past the base is 800 / 400 + 1 = block 3. Without
    // a usable base the number is left out and the address still shown.
    if (context.bImageBaseKnown && dwAddress >= context.dwImageBase) {
        w.Char(' ');
        w.Decimal((dwAddress - context.dwImageBase) / IMAGE_BLOCK_SIZE + 1);
    }
    w.Text(": address ");
    w.Hex(dwAddress, 8);
    w.Text(", ");
    w.Count(GetBE16(pData + 4), "byte");
}

void WriteRegisters(CTextWriter& w, const uint8_t* pData)
{
    const uint32_t dwByteCount = pData[0];
    // The division drops an unpaired last byte, which is reported at the end. A byte count of 20
    // gives 10 values, of which eight are printed before the dots; a count of 5 gives 2 values and
    // "odd byte count 5".
    const uint32_t dwValues = dwByteCount / 2;
    w.Text(": ");
    w.Count(dwValues, "value");
    for (uint32_t i = 0; i < dwValues && i < SHOWN_REGISTER_COUNT; ++i) {
        w.Char(' ');
        w.Hex(GetBE16(pData + 1 + 2 * i), 4);
    }
    if (dwValues > SHOWN_REGISTER_COUNT)
        w.Text(" ...");
    if (dwByteCount % 2) {
        w.Text(", odd byte count ");
        w.Decimal(dwByteCount);
    }
}

// One unit's function and fields. nData is at least the function's data
// length (the whole rest for codes that take it).
void WriteFields(CTextWriter& w, bool bSent, uint8_t byFunction, const uint8_t* pData, size_t nData,
                 const FrameTextContext& context)
{
    const char* szName = bSent ? RequestName(byFunction) : ReplyName(byFunction);
    WriteHead(w, bSent, byFunction);
    // These codes have no layout to decode, so only the amount of data is given. A rejection
    // without data shows its name alone, while an unnamed code still says "0 bytes".
    if (!szName || (!bSent && byFunction == FN_REJECTED)) {
        if (szName && nData == 0)
            return;
        w.Text(", ");
        w.Count(nData, "byte");
        return;
    }
    if (bSent) {
        switch (byFunction) {
        case FN_READ_INPUT_REGISTERS:
            w.Text(": address ");
            w.Hex(GetBE16(pData), 4);
            w.Text(", quantity ");
            w.Decimal(GetBE16(pData + 2));
            return;
        case FN_WRITE_SINGLE_REGISTER: WriteAddressAndValue(w, pData); return;
        case FN_BOOT_ANSWER:
            // Values other than 0 and 1 get no meaning, so WriteStatus prints just the number.
            WriteStatus(w, pData[0], pData[0] == 1 ? "download follows" : pData[0] == 0 ? "no download" : nullptr);
            return;
        case FN_DOWNLOAD_START: WriteSizeAndCrc(w, pData); return;
        case FN_DATA_BLOCK: WriteDataBlock(w, pData, context); return;
        default: return;
        }
    }
    switch (byFunction) {
    case FN_READ_INPUT_REGISTERS: WriteRegisters(w, pData); return;
    case FN_READ_INPUT_REGISTERS | FN_EXCEPTION_BIT:
    case FN_WRITE_SINGLE_REGISTER | FN_EXCEPTION_BIT:
        w.Char(' ');
        w.Decimal(pData[0]);
        if (const char* szMeaning = ExceptionMeaning(pData[0])) {
            w.Text(" (");
            w.Text(szMeaning);
            w.Char(')');
        }
        return;
    case FN_WRITE_SINGLE_REGISTER: WriteAddressAndValue(w, pData); return;
    case FN_BOOT_REQUEST:
    case FN_INFO: WriteSizeAndCrc(w, pData); return;
    case FN_DOWNLOAD_END:
        WriteStatus(w, pData[0], pData[0] == 0 ? "complete" : pData[0] == 1 ? "device name differs" : nullptr);
        return;
    case FN_NAME_VERDICT: WriteStatus(w, pData[0], pData[0] == 2 ? "name differs" : nullptr); return;
    default: return;
    }
}

// The CRC is sent low byte first; a bad one is shown as received and as
// expected, in the order of the hex column.
void WriteCrcVerdict(CTextWriter& w, const uint8_t* pFrame, size_t nFrame)
{
    // The CRC covers everything from the unit address to the last data byte. nFrame must be at
    // least RTU_CRC_SIZE or the subtraction wraps; DescribeRtuFrame passes 4 or more.
    const uint16_t wCrc = Crc16(pFrame, nFrame - RTU_CRC_SIZE);
    const uint8_t byLow = static_cast<uint8_t>(wCrc & 0xFF);
    const uint8_t byHigh = static_cast<uint8_t>(wCrc >> 8);
    const uint8_t* pCrc = pFrame + nFrame - RTU_CRC_SIZE;
    if (pCrc[0] == byLow && pCrc[1] == byHigh) {
        w.Text("; CRC good");
        return;
    }
    w.Text("; CRC bad: ");
    w.HexDigits(pCrc[0], 2);
    w.Char(' ');
    w.HexDigits(pCrc[1], 2);
    w.Text(", expected ");
    w.HexDigits(byLow, 2);
    w.Char(' ');
    w.HexDigits(byHigh, 2);
}

// Writes "incomplete: 5 of 8 bytes" when the full length is known, and only "incomplete: 1 byte"
// when nNeed is LENGTH_NOT_YET.
void WriteIncomplete(CTextWriter& w, size_t nHave, size_t nNeed)
{
    w.Text("incomplete: ");
    w.Decimal(static_cast<uint32_t>(nHave));
    if (nNeed != LENGTH_NOT_YET) {
        w.Text(" of ");
        w.Decimal(static_cast<uint32_t>(nNeed));
    }
    w.Text(nHave == 1 && nNeed == LENGTH_NOT_YET ? " byte" : " bytes");
}

// Describes the RTU frame at the start of nLeft bytes; returns its length in
// the block (all that is left when the block ends inside it).
size_t DescribeRtuFrame(CTextWriter& w, bool bSent, const uint8_t* pFrame, size_t nLeft,
                        const FrameTextContext& context)
{
    if (nLeft < UNIT_HEAD_SIZE) {
        WriteIncomplete(w, nLeft, LENGTH_NOT_YET);
        return nLeft;
    }
    const uint8_t byFunction = pFrame[1];
    size_t nData = DataLength(bSent, byFunction, pFrame + UNIT_HEAD_SIZE, nLeft - UNIT_HEAD_SIZE);
    // A serial frame carries no overall length, so a code without one takes the rest of the block
    // except the last two bytes, which are read as its CRC. With 9 bytes left that is 5 data
    // bytes; with fewer than 4 there is no room for a CRC and the frame counts as incomplete.
    if (nData == LENGTH_REST)
        nData = nLeft >= UNIT_HEAD_SIZE + RTU_CRC_SIZE ? nLeft - UNIT_HEAD_SIZE - RTU_CRC_SIZE : LENGTH_NOT_YET;
    WriteUnitNote(w, pFrame[0]);
    const size_t nFrame = nData == LENGTH_NOT_YET ? LENGTH_NOT_YET : UNIT_HEAD_SIZE + nData + RTU_CRC_SIZE;
    // A read request has 4 data bytes and so needs 8 in all; if only 5 are left, the name is
    // written but no field is read. Returning nLeft then ends the walk, as the start of a
    // following frame can't be found.
    if (nData == LENGTH_NOT_YET || nFrame > nLeft) {
        WriteHead(w, bSent, byFunction);
        w.Text(", ");
        WriteIncomplete(w, nLeft, nFrame);
        return nLeft;
    }
    WriteFields(w, bSent, byFunction, pFrame + UNIT_HEAD_SIZE, nData, context);
    WriteCrcVerdict(w, pFrame, nFrame);
    return nFrame;
}

// Describes the Modbus TCP frame at the start of nLeft bytes; its MBAP length
// says where it ends. Returns its length in the block.
size_t DescribeTcpFrame(CTextWriter& w, bool bSent, const uint8_t* pFrame, size_t nLeft,
                        const FrameTextContext& context)
{
    if (nLeft < MBAP_PREFIX_SIZE) {
        WriteIncomplete(w, nLeft, LENGTH_NOT_YET);
        return nLeft;
    }
    const uint16_t wProtocol = GetBE16(pFrame + 2);
    const size_t nLength = GetBE16(pFrame + 4);
    const size_t nFrame = MBAP_PREFIX_SIZE + nLength;
    // Limits the frame to the bytes present. Both operands are at least MBAP_PREFIX_SIZE here, so
    // nUnit below can't wrap.
    const size_t nThere = nFrame < nLeft ? nFrame : nLeft;
    w.Text("tid ");
    w.Decimal(GetBE16(pFrame));
    w.Text(": ");

    const uint8_t* pUnit = pFrame + MBAP_PREFIX_SIZE;
    const size_t nUnit = nThere - MBAP_PREFIX_SIZE;
    // Stays at this value when no function code can be read, which turns off the expected-length
    // check further down.
    size_t nNeed = LENGTH_REST;
    if (nLength < UNIT_HEAD_SIZE) {
        w.Text("no function code");
    } else if (nUnit < UNIT_HEAD_SIZE) {
        WriteIncomplete(w, nThere, nFrame);
    } else {
        const uint8_t byFunction = pUnit[1];
        const size_t nData = nUnit - UNIT_HEAD_SIZE;
        nNeed = DataLength(bSent, byFunction, pUnit + UNIT_HEAD_SIZE, nData);
        WriteUnitNote(w, pUnit[0]);
        if (nNeed == LENGTH_REST) {
            WriteFields(w, bSent, byFunction, pUnit + UNIT_HEAD_SIZE, nData, context);
        } else if (nNeed == LENGTH_NOT_YET || nNeed > nData) {
            WriteHead(w, bSent, byFunction);
            w.Text(", too short");
        } else {
            WriteFields(w, bSent, byFunction, pUnit + UNIT_HEAD_SIZE, nNeed, context);
        }
    }

    // The block ended before the announced length: a length of 6 with 10 bytes left prints ";
    // length 6 but 4 bytes left".
    if (nFrame > nLeft) {
        w.Text("; length ");
        w.Decimal(static_cast<uint32_t>(nLength));
        w.Text(" but ");
        w.Count(nLeft - MBAP_PREFIX_SIZE, "byte");
        // The frame is all there, but its header disagrees with the function's own length. A read
        // request needs 2 + 4 = 6, so a header saying 8 prints "; length 8, 6 expected".
        w.Text(" left");
    } else if (nNeed != LENGTH_REST && nNeed != LENGTH_NOT_YET && UNIT_HEAD_SIZE + nNeed != nLength) {
        w.Text("; length ");
        w.Decimal(static_cast<uint32_t>(nLength));
        w.Text(", ");
        w.Decimal(static_cast<uint32_t>(UNIT_HEAD_SIZE + nNeed));
        w.Text(" expected");
    }
    // Modbus TCP uses protocol identifier 0, so only another value is worth showing.
    if (wProtocol != 0) {
        w.Text("; protocol ");
        w.Decimal(wProtocol);
    }
    // Goes by the header's length even when the function expected another, so the next frame is
    // looked for where the header puts it.
    return nThere;
}

} // namespace

size_t DescribeBlock(bool bSent, TraceLink eLink, const uint8_t* pData, size_t nCount,
                     const FrameTextContext& context, char* szOut, size_t nSize)
{
    CTextWriter w(szOut, nSize);
    size_t nOffset = 0;
    // Both describers return at least 1 while bytes are left, so the offset moves on every pass. A
    // full writer ends the loop early, since further frames could add nothing.
    while (nOffset < nCount && !w.IsFull()) {
        if (nOffset > 0)
            w.Text(" | ");
        const uint8_t* pFrame = pData + nOffset;
        const size_t nLeft = nCount - nOffset;
        nOffset += eLink == TraceLink::Ethernet ? DescribeTcpFrame(w, bSent, pFrame, nLeft, context)
                                                : DescribeRtuFrame(w, bSent, pFrame, nLeft, context);
    }
    return w.Length();
}
