#pragma once
// The program's version, build number and the version of the system it runs on.

#include "VelmoraCoreMacExport.h"

#include <QString>

#include <optional>

namespace KTAdditions {

// The project version set at build time.
VELMORA_EXPORT std::optional<QString> versionNumber();
// The build number set at build time (VELMORA_BUILD_NUMBER); nothing when none was set.
VELMORA_EXPORT std::optional<QString> buildNumber();
// VERSION_ID of /etc/os-release, read afresh on every call; nothing when unreadable or absent.
VELMORA_EXPORT std::optional<QString> systemVersion();

// VERSION_ID of an os-release file; nothing when the file cannot be read or lacks the entry.
VELMORA_EXPORT std::optional<QString> versionIDFromOsRelease(const QString& path);

}  // namespace KTAdditions
