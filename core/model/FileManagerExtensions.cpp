/*
 * Builds local-file URLs for the user's cache and documents folders and for two named subfolders
 * of documents. It also checks whether a directory exists at a URL, creating it if needed.
 */
#include "FileManagerExtensions.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <dirent.h>

namespace Extensions {

namespace {

QUrl directoryURL(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

QUrl documentsSubfolder(const QString& name)
{
    // Joins the name onto the documents path found on the first call, so both subfolders follow
    // that one location.
    return directoryURL(QDir(localDocumentsDirectoryURL().toLocalFile()).filePath(name));
}

}  // namespace

QUrl cachesURL()
{
    return directoryURL(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation));
}

QUrl localDocumentsDirectoryURL()
{
    // A function-local static: initialised once, safe against concurrent first calls.
    static const QUrl documents = directoryURL(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    return documents;
}

QUrl arrangmentsURL()
{
    return documentsSubfolder(QStringLiteral("Arrangements"));
}

QUrl macrosURL()
{
    return documentsSubfolder(QStringLiteral("Macros"));
}

bool checkForDictionaryAndCreateIfNeeded(const QUrl& directoryURL)
{
    const QString path = directoryURL.toLocalFile();
    if (path.isEmpty())
        return false;
    // Opening the path for listing counts as proof that the folder exists. A path that cannot be
    // opened as a directory falls through to mkpath, whose result is returned.
    if (DIR* listing = opendir(QFile::encodeName(path).constData())) {
        closedir(listing);
        return true;
    }
    return QDir().mkpath(path);
}

bool isNotDirectoryAtURL(const QUrl& url)
{
    const QFileInfo item(url.toLocalFile());
    // A symbolic link to a directory counts as not a directory here, as does a missing path.
    return !(item.exists() && item.isDir() && !item.isSymLink());
}

}  // namespace Extensions
