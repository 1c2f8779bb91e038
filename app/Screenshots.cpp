// quillmark-screenshots DIR: renders the program's windows to PNG files in
// DIR, for the documentation. Runs on any Qt platform (offscreen or Xvfb).
#include "dialog/AboutDlg.h"
#include "dialog/DialogBuilder.h"
#include "dialog/FirmwareDlg.h"
#include "dialog/PageSupport.h"
#include "dialog/ParameterDlg.h"
#include "dialog/QuillmarkDlg.h"
#include "dialog/SelectDlg.h"
#include "dialog/SetParaDlg.h"
#include "dialog/TabCtrl.h"
#include "link/LinkGlobals.h"
#include "platform/PortList.h"
#include "res/AppIcon.h"
#include "res/Resource.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTest>

#include <cstdio>

namespace {

class CFixedPorts : public IPortSource {
public:
    std::vector<std::string> ListPorts() override { return {"/dev/ttyUSB0", "/dev/ttyS4"}; }
};

QString g_strDir;

void Save(QWidget* pWidget, const char* szName)
{
    pWidget->show();
    QApplication::processEvents();
    QTest::qWait(50);
    const QString strPath = QDir(g_strDir).filePath(QString::fromLatin1(szName) + ".png");
    if (!pWidget->grab().save(strPath))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(strPath));
    else
        std::printf("%s\n", qPrintable(strPath));
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setFont(DefaultDialogFont());
    QApplication::setWindowIcon(AppIcon());
    g_strDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    QDir().mkpath(g_strDir);

    CFixedPorts ports;
    {
        CSelectDlg dlg;
        Save(&dlg, "select-dialog");
    }
    CQuillmarkDlg dlg(ports);
    dlg.SetSelectRunner([](int& nDevice) {
        nDevice = 0;
        return true;
    });
    dlg.OnInitDialog();
    Save(&dlg, "main-firmware");

    auto* pTab = FindControlAs<CTabCtrl>(&dlg, IDC_TAB);
    pTab->Strip()->setCurrentIndex(1);
    Save(&dlg, "main-parameter");

    {
        CSetParaDlg write(&dlg);
        write.SetAddress(0x10);
        write.SetValue(0xFF);
        Save(&write, "write-dialog");
    }
    {
        CAboutDlg about(&dlg);
        Save(&about, "about-box");
    }
    {
        QMessageBox* pBox = CreateMessageBox(&dlg, QString::fromUtf8("시리얼 포트를 열지 못하였습니다."), false);
        Save(pBox, "korean-message");
        delete pBox;
    }
    return 0;
}
