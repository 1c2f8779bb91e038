#include "app/QuillmarkApp.h"

#include "dialog/PageSupport.h"
#include "dialog/QuillmarkDlg.h"
#include "dialog/TraceFeed.h"
#include "pages/LinkChoice.h"
#include "platform/Console.h"
#include "platform/Trace.h"
#include "res/DialogTemplates.h"
#include "res/Resource.h"

#include <QCoreApplication>
#include <QSettings>

#include <algorithm>

#include <sys/socket.h>
#include <unistd.h>

bool SocketLibraryInit()
{
    const int hSocket = socket(AF_INET, SOCK_STREAM, 0);
    if (hSocket < 0)
        return false;
    close(hSocket);
    return true;
}

const char* const QUILLMARK_USAGE =
    "usage: quillmark [--port N] [--serial PATH]...\n"
    "  --port N       the board's TCP port on Ethernet, 1 to 65535 (502 unless given)\n"
    "  --serial PATH  a serial device for COM Find to list besides the system's ports,\n"
    "                 a pseudo-terminal such as /dev/pts/5 say; may be given again\n"
    "  --help         this text\n"
    "Qt's own options (-platform, -style and the like) are Qt's; any other argument\n"
    "is ignored with a warning.\n";

namespace {

// An option's value: "--name VALUE" or "--name=VALUE". Returns false when
// strArg is not the option; a missing value leaves strValue null.
bool TakeOption(const QStringList& args, int& i, QLatin1String name, QString& strValue)
{
    const QString& strArg = args[i];
    if (strArg == name) {
        strValue = i + 1 < args.size() ? args[++i] : QString();
        return true;
    }
    if (strArg.startsWith(name) && strArg.mid(name.size()).startsWith(QLatin1Char('='))) {
        strValue = strArg.mid(name.size() + 1);
        return true;
    }
    return false;
}

} // namespace

CommandLineResult ApplyCommandLine(const QStringList& args, QString& strError, CommandLineOptions& options)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString& strArg = args[i];
        if (strArg == QLatin1String("--help") || strArg == QLatin1String("-h"))
            return CommandLineResult::ShowHelp;
        QString strValue;
        if (TakeOption(args, i, QLatin1String("--serial"), strValue)) {
            // An option where the path should be is a path forgotten.
            if (strValue.isEmpty() || strValue.startsWith(QLatin1Char('-'))) {
                strError = QStringLiteral("--serial needs a device path");
                return CommandLineResult::Invalid;
            }
            options.serialPaths << strValue;
            continue;
        }
        if (!TakeOption(args, i, QLatin1String("--port"), strValue)) {
            // Another program's or another version's argument: the
            // technician still gets the program.
            options.ignored << strArg;
            continue;
        }
        if (strValue.isNull()) {
            strError = QStringLiteral("--port needs a number");
            return CommandLineResult::Invalid;
        }
        // Digits only: "+80", " 80" or "0x50" are refused, not guessed at.
        bool bOk = !strValue.isEmpty();
        for (QChar ch : strValue)
            bOk = bOk && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
        const uint nPort = bOk ? strValue.toUInt(&bOk) : 0;
        if (!bOk || nPort < 1 || nPort > 65535) {
            strError = QStringLiteral("--port takes a TCP port from 1 to 65535, not '%1'").arg(strValue);
            return CommandLineResult::Invalid;
        }
        g_nDevicePort.store(static_cast<int32_t>(nPort));
    }
    return CommandLineResult::Run;
}

CommandLineResult ApplyCommandLine(const QStringList& args, QString& strError)
{
    CommandLineOptions options;
    return ApplyCommandLine(args, strError, options);
}

CExtraPortSource::CExtraPortSource(IPortSource& base, const QStringList& extraPaths) : m_base(base)
{
    for (const QString& strPath : extraPaths)
        m_extra.push_back(strPath.toStdString());
}

std::vector<std::string> CExtraPortSource::ListPorts()
{
    std::vector<std::string> ports = m_base.ListPorts();
    for (const std::string& strPath : m_extra)
        if (std::find(ports.begin(), ports.end(), strPath) == ports.end())
            ports.push_back(strPath);
    return ports;
}

std::unique_ptr<QSettings> OpenProgramSettings()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Velmorant"),
                                       QStringLiteral("quillmark"));
}

bool CQuillmarkApp::InitInstance()
{
    if (!m_fnSocketInit || !m_fnSocketInit()) {
        ExecMessageBox(nullptr, QString::fromUtf8(LoadResString(IDP_SOCKETS_INIT_FAILED)), false);
        return false;
    }
    // The organisation's name is set as the program's settings key.
    QCoreApplication::setOrganizationName(QStringLiteral("Velmorant"));

    // The trace goes on to standard output, and to the trace window, shown
    // at once when no terminal shows standard output (started from the
    // desktop's menu).
    CTraceFeed traceFeed(GetTraceSink());
    SetTraceSink(&traceFeed);
    {
        CQuillmarkDlg dlg(m_ports);
        dlg.SetSettings(OpenProgramSettings());
        dlg.SetTraceFeed(traceFeed, !StreamIsTerminal(StdStream::Out));
        dlg.DoModal();
    }
    // Every worker has ended with the window.
    SetTraceSink(traceFeed.Console());
    return false;
}
