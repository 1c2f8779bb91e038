// quillmark-icon: writes the desktop program's icon, as AppIcon() draws it, to
// PNG files in the hicolor layout, DIR/NxN/apps/quillmark.png, one per size.
//   quillmark-icon DIR SIZE...
#include "res/AppIcon.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include <cstdio>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() < 3) {
        std::fputs("usage: quillmark-icon DIR SIZE...\n", stderr);
        return 2;
    }
    const QIcon icon = AppIcon();
    for (qsizetype i = 2; i < args.size(); ++i) {
        bool bOk = false;
        const int nSize = args[i].toInt(&bOk);
        if (!bOk || nSize < 1) {
            std::fprintf(stderr, "quillmark-icon: not a size: %s\n", qPrintable(args[i]));
            return 2;
        }
        // Sizes above the largest drawn one would come back smaller.
        const QImage image = icon.pixmap(QSize(nSize, nSize)).toImage();
        if (image.size() != QSize(nSize, nSize)) {
            std::fprintf(stderr, "quillmark-icon: no %dx%d icon\n", nSize, nSize);
            return 1;
        }
        const QString strDir = QStringLiteral("%1/%2x%2/apps").arg(args[1]).arg(nSize);
        const QString strFile = strDir + QStringLiteral("/quillmark.png");
        if (!QDir().mkpath(strDir) || !image.save(strFile, "PNG")) {
            std::fprintf(stderr, "quillmark-icon: cannot write %s\n", qPrintable(strFile));
            return 1;
        }
    }
    return 0;
}
