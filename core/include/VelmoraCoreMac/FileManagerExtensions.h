#pragma once
// Locations of the user's folders, and small checks on folders.

#include "VelmoraCoreMacExport.h"

#include <QUrl>

namespace Extensions {

// The user's cache folder.
VELMORA_EXPORT QUrl cachesURL();
// The user's documents folder, found once per process.
VELMORA_EXPORT QUrl localDocumentsDirectoryURL();
// "Arrangements" / "Macros" in the documents folder.
VELMORA_EXPORT QUrl arrangmentsURL();
VELMORA_EXPORT QUrl macrosURL();

// True when the folder can be listed; otherwise creates it with its parents and tells whether that
// worked.
VELMORA_EXPORT bool checkForDictionaryAndCreateIfNeeded(const QUrl& directoryURL);
// False exactly when a directory (not a link to one) is at the URL's path.
VELMORA_EXPORT bool isNotDirectoryAtURL(const QUrl& url);

}  // namespace Extensions
