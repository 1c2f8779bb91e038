// quillmark: the desktop program.
#include "app/QuillmarkApp.h"
#include "dialog/DialogBuilder.h"
#include "platform/PortList.h"
#include "res/AppIcon.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setFont(DefaultDialogFont());
    QApplication::setWindowIcon(AppIcon());

    CSysfsPortSource ports;
    CQuillmarkApp theApp(ports);
    theApp.InitInstance();
    return 0;
}
