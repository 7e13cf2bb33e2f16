// Build step: writes the program's icon as PNG files into an icon theme's layout,
// FOLDER/<side>x<side>/apps/NAME.png, for each side given.
//
//   render-application-icon FOLDER NAME SIDE...

#include "KTApplicationIcon.h"

#include <QDir>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fputs("usage: render-application-icon FOLDER NAME SIDE...\n", stderr);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QString name = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        bool ok = false;
        const int side = QString::fromLocal8Bit(argv[i]).toInt(&ok);
        if (!ok || side <= 0) {
            std::fprintf(stderr, "render-application-icon: %s is no size\n", argv[i]);
            return 2;
        }
        const QString sized = QStringLiteral("%1x%1/apps").arg(side);
        const QString path = folder.filePath(sized + QLatin1Char('/') + name + QStringLiteral(".png"));
        if (!folder.mkpath(sized) || !KTApplicationIcon::image(side).save(path, "PNG")) {
            std::fprintf(stderr, "render-application-icon: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
