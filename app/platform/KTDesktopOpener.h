#pragma once
// Hands URLs and fixed settings commands to the desktop: the maker's web page, the feedback mail,
// the Bluetooth settings. Nothing here waits for what it starts. The program uses the Linux
// backend (KTDesktopOpenerLinux); tests set a recording fake.
//
// Main thread only.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class KTDesktopOpener {
public:
    virtual ~KTDesktopOpener() = default;

    // Opens the URL with the desktop's handler for its scheme; false when none took it.
    virtual bool openURL(const QUrl& url) = 0;
    // Starts a program detached, with fixed arguments; false when it could not be started.
    virtual bool startProgram(const QString& program, const QStringList& arguments) = 0;

    // The opener of the process: the Linux backend unless one was set.
    static std::shared_ptr<KTDesktopOpener> shared();
    static void setShared(std::shared_ptr<KTDesktopOpener> opener);
};
