#include "app/QuillmarkApp.h"

#include "dialog/PageSupport.h"
#include "dialog/QuillmarkDlg.h"
#include "res/DialogTemplates.h"
#include "res/Resource.h"

#include <QCoreApplication>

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

bool CQuillmarkApp::InitInstance()
{
    if (!m_fnSocketInit || !m_fnSocketInit()) {
        ExecMessageBox(nullptr, QString::fromUtf8(LoadResString(IDP_SOCKETS_INIT_FAILED)), false);
        return false;
    }
    // The organisation's name is set as the program's settings key; the
    // program stores nothing under it.
    QCoreApplication::setOrganizationName(QStringLiteral("Velmorant"));

    CQuillmarkDlg dlg(m_ports);
    dlg.DoModal();
    return false;
}
