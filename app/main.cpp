// quillmark: the desktop program.
#include "app/QuillmarkApp.h"
#include "dialog/DialogBuilder.h"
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
    CommandLineOptions options;
    const CommandLineResult eResult = ApplyCommandLine(QApplication::arguments(), strError, options);
    // Printed before the result is looked at, so the warnings appear even when help or an error
    // ends the program. Arguments after the one that ended the parsing are not reported.
    for (const QString& strArg : options.ignored)
        std::fprintf(stderr, "quillmark: ignoring unknown argument '%s'\n", qPrintable(strArg));
    switch (eResult) {
    case CommandLineResult::Run: break;
    case CommandLineResult::ShowHelp: std::fputs(QUILLMARK_USAGE, stdout); return 0;
    case CommandLineResult::Invalid:
        std::fprintf(stderr, "quillmark: %s\n%s", qPrintable(strError), QUILLMARK_USAGE);
        return 2;
    }
    CSystemPortSource systemPorts;
    // Keeps a reference to systemPorts, as theApp does to ports, so the three must be declared in
    // this order to be destroyed in reverse.
    CExtraPortSource ports(systemPorts, options.serialPaths);
    CQuillmarkApp theApp(ports);
    theApp.InitInstance();
    return 0;
}
