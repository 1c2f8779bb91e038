#include "app/QuillmarkApp.h"

#include "dialog/PageSupport.h"
#include "dialog/QuillmarkDlg.h"
#include "link/LinkGlobals.h"
#include "res/DialogTemplates.h"
#include "res/Resource.h"

#include <QCoreApplication>
#include <QSettings>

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

const char* const QUILLMARK_USAGE = "usage: quillmark [--port N]\n"
                                    "  --port N   the board's TCP port on Ethernet, 1 to 65535 (502 unless given)\n";

CommandLineResult ApplyCommandLine(const QStringList& args, QString& strError)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString& strArg = args[i];
        if (strArg == QLatin1String("--help") || strArg == QLatin1String("-h"))
            return CommandLineResult::ShowHelp;
        QString strValue;
        if (strArg == QLatin1String("--port")) {
            if (i + 1 >= args.size()) {
                strError = QStringLiteral("--port needs a number");
                return CommandLineResult::Invalid;
            }
            strValue = args[++i];
        } else if (strArg.startsWith(QLatin1String("--port="))) {
            strValue = strArg.mid(7);
        } else {
            strError = QStringLiteral("unknown argument '%1'").arg(strArg);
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

    CQuillmarkDlg dlg(m_ports);
    dlg.SetSettings(OpenProgramSettings());
    dlg.DoModal();
    return false;
}
