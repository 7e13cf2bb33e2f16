#include "KTFonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLoggingCategory>

#include <atomic>

// The view kit links no framework code, so it keeps its own handle on the program's category.
Q_LOGGING_CATEGORY(lcViewKit, "velmora.app")

namespace {

const QString kFamily = QStringLiteral("Metropolis");

QList<int>& registeredFontIds()
{
    static QList<int> ids;
    return ids;
}

// Packaged by Debian as fonts-jetbrains-mono (scripts/install-deps installs it).
const QString kMonospacedFamily = QStringLiteral("JetBrains Mono");

bool hasFace(const QString& family, QFont::Weight weight)
{
    const QStringList styles = QFontDatabase::styles(family);
    for (const QString& style : styles) {
        if (QFontDatabase::weight(family, style) == weight && !QFontDatabase::italic(family, style))
            return true;
    }
    return false;
}

void logFallbackOnce(QFont::Weight weight)
{
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        qCInfo(lcViewKit, "Metropolis font (weight %d) is not installed; the views use the system font of the same "
                          "size and weight", int(weight));
}

QFont withSizeAndWeight(QFont font, int size, QFont::Weight weight)
{
    font.setPixelSize(size);
    font.setWeight(weight);
    font.setItalic(false);
    return font;
}

}  // namespace

QFont metropolisFont(QFont::Weight weight, int size)
{
    if (hasFace(kFamily, weight))
        return withSizeAndWeight(QFont(kFamily), size, weight);
    logFallbackOnce(weight);
    return withSizeAndWeight(QFontDatabase::systemFont(QFontDatabase::GeneralFont), size, weight);
}

QFont monospacedSystemFont(int size, QFont::Weight weight)
{
    // Debian's system monospace (DejaVu Sans Mono, or Noto Sans Mono) has no medium face, so the
    // code and port texts would come out in the thin regular one: a monospaced family with every
    // weight comes first.
    if (hasFace(kMonospacedFamily, weight))
        return withSizeAndWeight(QFont(kMonospacedFamily), size, weight);
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        qCInfo(lcViewKit, "%s (weight %d) is not installed; code and port texts use the system's monospaced font",
               qPrintable(kMonospacedFamily), int(weight));
    QFont font = withSizeAndWeight(QFontDatabase::systemFont(QFontDatabase::FixedFont), size, weight);
    font.setStyleHint(QFont::Monospace);
    return font;
}

QStringList metropolisFontFolders()
{
    QStringList folders;
    if (QCoreApplication::instance())
        folders << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/velmora-rezerud/fonts"));
#ifdef VELMORA_FONT_BUILD_DIR
    folders << QStringLiteral(VELMORA_FONT_BUILD_DIR);
#endif
    return folders;
}

bool registerMetropolisFonts()
{
    return registerMetropolisFonts(metropolisFontFolders());
}

bool registerMetropolisFonts(const QStringList& folders)
{
    QList<int>& ids = registeredFontIds();
    // Fonts registered earlier and still in the database are not added a second time.
    ids.removeIf([](int id) { return QFontDatabase::applicationFontFamilies(id).isEmpty(); });
    if (ids.isEmpty()) {
        const QStringList patterns{QStringLiteral("*.woff"), QStringLiteral("*.otf"), QStringLiteral("*.ttf")};
        for (const QString& folder : folders) {
            const QFileInfoList files = QDir(folder).entryInfoList(patterns, QDir::Files, QDir::Name);
            for (const QFileInfo& file : files) {
                const int id = QFontDatabase::addApplicationFont(file.absoluteFilePath());
                if (id >= 0)
                    ids.append(id);
                else
                    qCWarning(lcViewKit).noquote() << "Could not load the font" << file.absoluteFilePath();
            }
            if (!ids.isEmpty())
                break;
        }
    }
    return QFontDatabase::families().contains(kFamily);
}
