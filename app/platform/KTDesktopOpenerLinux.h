#pragma once
// The desktop opener on Linux: URLs through QDesktopServices (xdg-open and the portal behind it),
// programs through QProcess::startDetached, which returns as soon as the program was started.

#include "KTDesktopOpener.h"

class KTDesktopOpenerLinux : public KTDesktopOpener {
public:
    bool openURL(const QUrl& url) override;
    bool startProgram(const QString& program, const QStringList& arguments) override;
};
