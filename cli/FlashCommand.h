#pragma once
// `flash`: the firmware page served on a terminal.
#include "cli/CliCommon.h"
#include "firmware/FirmwareImage.h"
#include "link/LinkSettings.h"
#include "platform/AppendFile.h"

#include <cstdint>
#include <mutex>
#include <string>

class CWakeUp;

namespace cli {

enum class Answer { Ask, Yes, No };

struct FlashOptions {
    LinkOptions link;
    std::string strFile;
    std::string strDevice = "k60-hex";
    bool bBootLoader = false;
    bool bForce = false; // download a HEX file whose lines could not all be loaded as written
    Answer eAnswer = Answer::Ask;
    double dTimeoutSeconds = 10.0;
    bool bJson = false;
    // After "COMPLETE UPDATE.": read the board's size and CRC back and
    // compare them with the image's.
    bool bVerify = false;
    // A file that gets one JSON line for this run, appended whole.
    std::string strReport;
};

// Where one board's run says what happens. One board's command writes it
// as it comes; several boards' runs write it under each board's name, from
// their own threads at once, so every call is one whole piece of output.
class IFlashOutput {
public:
    virtual ~IFlashOutput() = default;
    // A JSON event: its members without the braces, "event" first.
    virtual void Event(const std::string& strMembers) = 0;
    // Text for standard output; a line end inside starts another line.
    virtual void Text(const std::string& strText) = 0;
    // A line for standard error.
    virtual void Error(const std::string& strLine) = 0;
    // The download's state off the single bar (text output only): at each
    // tenth of the image, at its end and once more after the run.
    // dwTotal is 0 before the download has a size.
    virtual void Progress(const std::string& strStatus, uint32_t dwSent, uint32_t dwTotal) = 0;
    // One board's own progress bar on a terminal, drawn by the run in
    // place of Progress.
    virtual bool DrawsBar() const = 0;
    // The board's questions may be asked on the terminal; else --yes or
    // --no answer them, or No.
    virtual bool AsksTerminal() const = 0;
};

// What one run leaves for its service record and its summary.
struct RunRecord {
    std::string strTime;
    bool bLoaded = false;
    uint32_t dwSize = 0;
    uint16_t wCrc = 0;
    std::string strDeviceName;
    std::string strResult;
    std::string strVerifyJson = "null"; // not asked, or the download did not complete
    int nVerified = -1;                 // the read-back: 1 the same as the image, 0 not, -1 none
};

// One board's download from a loaded image, and its read-back when asked:
// the board's events go to output, the result's text and facts to record,
// and the command's status comes back. The image is only read, so that
// several boards may share one. options.link names the board in the
// record; link is the one the run takes. The run sleeps on wake between
// its events; the caller raises it when the user's stop comes, after which
// StopRequested() is true.
int FlashBoard(const LinkSettings& link, const ImageTarget& image, const FlashOptions& options,
               IFlashOutput& output, RunRecord& record, CWakeUp& wake);

// The service record's file, opened before any board is touched so that a
// record that cannot be kept stops the command early. Each run adds one line
// with one append, so runs sharing the file, in this process or another,
// never interleave their lines.
class CReportFile {
public:
    // On failure, why on standard error.
    bool Open(const std::string& strPath);
    bool IsOpen() const { return m_file.IsOpen(); }
    // Any thread; a line that could not be written whole is said on output.
    void Append(const std::string& strLine, IFlashOutput& output);

private:
    std::mutex m_lock;
    CAppendFile m_file;
    std::string m_strPath;
};

// The service record's line for one run (ends with a line end).
std::string RecordJson(const FlashOptions& options, const RunRecord& record, int nStatus, double dSeconds);

int RunFlash(const FlashOptions& options);

} // namespace cli
