// gallery OUTPUT-FOLDER: renders every view-kit component in every state to PNG files (scale 1 and
// 2, named after the component and the state) on the window background, for people to look at.

#include "GalleryCanvas.h"
#include "GalleryPages.h"

#include "KTFonts.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: gallery OUTPUT-FOLDER\n");
        return 2;
    }
    QDir output(arguments.at(1));
    if (!output.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "gallery: cannot make %s\n", qPrintable(arguments.at(1)));
        return 1;
    }
    if (!registerMetropolisFonts())
        std::fprintf(stderr, "gallery: Metropolis is not installed; the pictures show the system font\n");

    GalleryCanvas canvas(output);
    shootPalette(canvas);
    shootPrimitives(canvas);
    shootButtons(canvas);
    shootRows(canvas);
    shootMeters(canvas);
    shootPanels(canvas);
    std::printf("gallery: %d pictures in %s\n", canvas.written(), qPrintable(output.absolutePath()));
    return canvas.failed() ? 1 : 0;
}
