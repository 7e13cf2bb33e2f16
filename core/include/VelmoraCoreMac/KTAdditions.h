#pragma once
// The program's version, build number and the version of the system it runs on.

#include "VelmoraCoreMacExport.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace KTAdditions {

// The project version set at build time.
VELMORA_EXPORT std::optional<QString> versionNumber();
// The build number set at build time (VELMORA_BUILD_NUMBER); nothing when none was set.
VELMORA_EXPORT std::optional<QString> buildNumber();
// The system the program runs on, as a support reply needs it: the distribution's PRETTY_NAME from
// os-release and the kernel with its release, e.g. "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64";
// the kernel alone when no os-release names the distribution. Read afresh on every call.
VELMORA_EXPORT std::optional<QString> systemVersion();

// PRETTY_NAME of the first of the os-release files that can be read; nothing when none can, or
// when that one lacks the entry.
VELMORA_EXPORT std::optional<QString> prettyNameFromOsRelease(const QStringList& paths);

}  // namespace KTAdditions
