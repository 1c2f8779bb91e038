// quillmark: the desktop program.
#include "app/QuillmarkApp.h"
#include "dialog/DialogBuilder.h"
#include "platform/PortList.h"
#include "res/AppIcon.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setFont(DefaultDialogFont());
    QApplication::setWindowIcon(AppIcon());

    // Qt has taken its own options (-platform and the like) out of the list.
    QString strError;
    switch (ApplyCommandLine(QApplication::arguments(), strError)) {
    case CommandLineResult::Run: break;
    case CommandLineResult::ShowHelp: std::fputs(QUILLMARK_USAGE, stdout); return 0;
    case CommandLineResult::Invalid:
        std::fprintf(stderr, "quillmark: %s\n%s", qPrintable(strError), QUILLMARK_USAGE);
        return 2;
    }
    CSystemPortSource ports;
    CQuillmarkApp theApp(ports);
    theApp.InitInstance();
    return 0;
}
