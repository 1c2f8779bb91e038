/*
 * Shared groundwork for command-line tools: locked output, link selection, the trace switch and
 * text formatting. Link options go through one address parser, whether they are being checked,
 * stored in the process-wide choice or turned into a LinkSettings value. CheckLanAddress comes
 * first, because the later steps do not report a bad address. EndTrace relies on the colour flag
 * that ApplyTraceOption set.
 */
#include "cli/CliCommon.h"

#include "link/DottedQuad.h"
#include "pages/LinkChoice.h"
#include "link/SerialComm.h"
#include "monitor/RegisterCsv.h"
#include "platform/Console.h"
#include "platform/Trace.h"

#include <mutex>

namespace cli {

namespace {

// Held for a whole line and its newline, so lines from different threads do not interleave.
std::mutex g_outputLock;
bool g_bTraceColour = false;

} // namespace

void OutLine(const std::string& strLine)
{
    std::lock_guard<std::mutex> guard(g_outputLock);
    std::fputs(strLine.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void ErrLine(const std::string& strLine)
{
    std::lock_guard<std::mutex> guard(g_outputLock);
    // Pushes out earlier results first, so both streams keep their order when they share a
    // terminal.
    std::fflush(stdout);
    std::fputs(strLine.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void OutRaw(const std::string& strText)
{
    std::lock_guard<std::mutex> guard(g_outputLock);
    std::fputs(strText.c_str(), stdout);
    std::fflush(stdout);
}

namespace {

bool SplitLanAddress(const std::string& strText, uint32_t& dwIp, int& nPort)
{
    std::string strHost = strText;
    nPort = 502;
    const size_t nColon = strText.find(':');
    if (nColon != std::string::npos) {
        strHost = strText.substr(0, nColon);
        const std::string strPort = strText.substr(nColon + 1);
        // Five digits at most keeps stoi from overflowing; 99999 still gets through and is caught
        // by the range test.
        if (strPort.empty() || strPort.size() > 5 || strPort.find_first_not_of("0123456789") != std::string::npos)
            return false;
        nPort = std::stoi(strPort);
        if (nPort < 1 || nPort > 65535)
            return false;
    }
    return ParseDottedQuad(strHost, dwIp);
}

} // namespace

std::string CheckLanAddress(const std::string& strText)
{
    uint32_t dwIp = 0;
    int nPort = 0;
    if (!SplitLanAddress(strText, dwIp, nPort))
        return "--lan: expected an IPv4 address with an optional :PORT (1-65535), got '" + strText + "'";
    return {};
}

void ApplyLinkOptions(const LinkOptions& options)
{
    if (!options.strLan.empty()) {
        uint32_t dwIp = 0;
        int nPort = 502;
        SplitLanAddress(options.strLan, dwIp, nPort);
        g_dwDeviceIp.store(dwIp);
        g_nDevicePort.store(nPort);
        // Stored last, so a thread that sees LAN selected also finds the new address and port.
        g_bUseLan.store(1);
    } else {
        SelectComPort(options.strSerial.c_str());
        g_bUseLan.store(0);
    }
    ApplyTraceOption(options.bTrace);
}

// Gives the same choice as ApplyLinkOptions, but as a value, leaving the process-wide settings
// alone.
LinkSettings LinkSettingsOf(const LinkOptions& options)
{
    if (options.strLan.empty())
        return LinkSettings::Serial(options.strSerial.c_str());
    uint32_t dwIp = 0;
    int nPort = 502;
    SplitLanAddress(options.strLan, dwIp, nPort);
    return LinkSettings::Lan(dwIp, nPort);
}

void ApplyTraceOption(bool bTrace)
{
    // The console trace would mix hexadecimal lines into the results; it
    // goes to standard error on request only.
    if (bTrace) {
        g_bTraceColour = StreamIsTerminal(StdStream::Err);
        // Static, so the sink outlives this call. It is built on the first request and keeps the
        // colour setting of that moment.
        static CStreamTraceSink sink(stderr, g_bTraceColour);
        SetTraceSink(&sink);
    } else {
        SetTraceSink(nullptr);
    }
}

void EndTrace()
{
    // Resets the terminal's colour only if the trace used it, so redirected error output gets no
    // escape bytes.
    if (g_bTraceColour) {
        std::lock_guard<std::mutex> guard(g_outputLock);
        std::fputs("\x1b[0m", stderr);
        std::fflush(stderr);
    }
}

std::string JsonString(const std::string& strText)
{
    std::string strOut = "\"";
    for (const unsigned char c : strText) {
        switch (c) {
        case '"': strOut += "\\\""; break;
        case '\\': strOut += "\\\\"; break;
        case '\n': strOut += "\\n"; break;
        case '\r': strOut += "\\r"; break;
        case '\t': strOut += "\\t"; break;
        default:
            if (c < 0x20) {
                char szEscape[8];
                std::snprintf(szEscape, sizeof szEscape, "\\u%04x", c);
                strOut += szEscape;
            } else {
                strOut += static_cast<char>(c); // UTF-8 passes through
            }
        }
    }
    return strOut + "\"";
}

std::string IsoTimeUtcMs()
{
    char szText[UTC_STAMP_SIZE];
    FormatUtcStampNow(szText, sizeof szText);
    return szText;
}

std::string PrintableName(const char* szName, size_t nMax)
{
    std::string strName;
    // The name may fill all nMax bytes without a terminator. Bytes outside 0x20 to 0x7E are
    // dropped but still count towards nMax.
    for (size_t i = 0; i < nMax && szName[i] != '\0'; ++i)
        if (szName[i] >= 0x20 && szName[i] < 0x7F)
            strName += szName[i];
    return strName;
}

std::string SerialOpenFailureText()
{
    char szReason[512];
    LastSerialOpenFailure(szReason, sizeof szReason);
    return szReason;
}

void ErrSerialOpenFailure()
{
    const std::string strReason = SerialOpenFailureText();
    // With no recorded reason, nothing is printed, not even a blank line.
    if (!strReason.empty())
        ErrLine(strReason);
}

} // namespace cli
