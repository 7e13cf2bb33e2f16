#pragma once
// Locations of the user's folders, and small checks on folders.

#include <QUrl>

namespace Extensions {

// The user's cache folder.
QUrl cachesURL();
// The user's documents folder, found once per process.
QUrl localDocumentsDirectoryURL();
// "Arrangements" / "Macros" in the documents folder.
QUrl arrangmentsURL();
QUrl macrosURL();

// True when the folder can be listed; otherwise creates it with its parents and tells whether that
// worked.
bool checkForDictionaryAndCreateIfNeeded(const QUrl& directoryURL);
// False exactly when a directory (not a link to one) is at the URL's path.
bool isNotDirectoryAtURL(const QUrl& url);

}  // namespace Extensions
