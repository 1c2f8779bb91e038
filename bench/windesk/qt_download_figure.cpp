// The Linux desktop program's LAN download time, for the figure beside the
// Windows program's: the main window on the display Qt is given (xcb on the
// same virtual display as Wine's, so both draw to the same X server), the
// image chosen through "...", START clicked, every box answered Yes or OK;
// the time from the click to the "COMPLETE UPDATE." box, as the Windows
// driver takes it.
//   qt_download_figure PORT IMAGE
// prints "[ figure ] download N ms"; exit status 1 when the run fails.
#include "app/QuillmarkApp.h"
#include "dialog/DialogBuilder.h"
#include "dialog/FirmwareDlg.h"
#include "dialog/IpAddressCtrl.h"
#include "dialog/QuillmarkDlg.h"
#include "platform/PortList.h"
#include "res/Resource.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace {

class CNoPorts : public IPortSource {
public:
    std::vector<std::string> ListPorts() override { return {}; }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: qt_download_figure PORT IMAGE\n");
        return 2;
    }
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setFont(DefaultDialogFont());
    QString strError;
    if (ApplyCommandLine({QStringLiteral("quillmark"), QStringLiteral("--port"), QString::fromLocal8Bit(argv[1])},
                         strError) != CommandLineResult::Run) {
        std::fprintf(stderr, "%s\n", qPrintable(strError));
        return 2;
    }
    const QString strImage = QString::fromLocal8Bit(argv[2]);

    CNoPorts ports;
    CQuillmarkDlg dlg(ports);
    dlg.SetSelectRunner([](int& nDevice) {
        nDevice = 0; // K60 (HEX)
        return true;
    });
    dlg.OnInitDialog();
    dlg.show();
    auto* pIp = qobject_cast<CIpAddressCtrl*>(dlg.Control(IDC_IPADDRESS));
    pIp->SetAddress(0x7F000001);
    dlg.OnFieldchangedIpAddress();
    CFirmwareDlg* pFirmware = dlg.FirmwarePage();
    pFirmware->SetFileChooser([&](const QString&) { return strImage; });

    // Boxes are answered as the technician would: Yes, else OK. The run ends
    // at the box that says how it went.
    QElapsedTimer clock;
    int nResult = 1;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!pBox)
            return;
        const QString strText = pBox->text();
        if (qEnvironmentVariableIsSet("QM_FIGURE_BOXES"))
            std::fprintf(stderr, "box at %lld ms: %s\n", static_cast<long long>(clock.isValid() ? clock.elapsed() : -1), qPrintable(strText));
        QAbstractButton* pButton = pBox->button(QMessageBox::Yes);
        if (!pButton)
            pButton = pBox->button(QMessageBox::Ok);
        if (clock.isValid() && strText == QStringLiteral("COMPLETE UPDATE.")) {
            std::printf("[ figure ] download %lld ms\n", static_cast<long long>(clock.elapsed()));
            nResult = 0;
            QTimer::singleShot(0, &app, [&] { app.exit(); });
        } else if (clock.isValid() && pBox->icon() == QMessageBox::Warning) {
            std::fprintf(stderr, "the download failed: %s\n", qPrintable(strText));
            QTimer::singleShot(0, &app, [&] { app.exit(); });
        }
        if (pButton)
            pButton->click();
    });
    answerer.start(20); // another thread's box is looked for as the Windows driver does
    QTimer::singleShot(0, [&] {
        qobject_cast<QAbstractButton*>(pFirmware->Control(IDC_BUTTON_BROWSE))->click();
        clock.start();
        qobject_cast<QAbstractButton*>(pFirmware->Control(IDC_BUTTON_START))->click();
    });
    // A run that never ends is bounded.
    QTimer::singleShot(600000, &app, [&] { app.exit(); });
    app.exec();
    return nResult;
}
