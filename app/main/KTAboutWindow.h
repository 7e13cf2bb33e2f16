#pragma once
// The About window: the program's icon, name, subtitle, version line and the maker's web address,
// built in code on first use and kept (closing hides it; the next request shows the same window
// with the same texts). It is placed 40 pixels above the centre of the main window, or centred on
// the screen without one, and can be dragged by its background.
//
// Main thread only; shared() may be called from any thread.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <optional>

class KTAboutWindow : public QObject {
    Q_OBJECT

public:
    static constexpr int kWidth = 420;
    static constexpr int kHeight = 300;
    // The maker's web site, and the address the link button shows.
    static constexpr const char* kWebsite = "https://www.velmoraapps.com";
    static constexpr const char* kWebsiteTitle = "velmoraapps.com";

    // Made on first use, kept for the life of the process.
    static KTAboutWindow* shared();

    // Builds the window on first use, places it and brings it to the front.
    void showRelativeTo(QWidget* parent);
    // Opens the maker's web site with the desktop.
    void openWebsite();

    // Absent until the first showing.
    QWidget* window() const { return window_; }

    // "Version 1.2 (57)", "Version 1.2" without a build; "Version" alone when the version is not
    // known: the window never shows a number it made up.
    static QString versionLine(const std::optional<QString>& version, const std::optional<QString>& build);
    // Where the window goes over a parent frame: centred on it and 40 pixels higher.
    static QPoint originRelativeTo(const QRect& parentFrame, const QSize& size);

private:
    KTAboutWindow() = default;
    void build();

    QPointer<QWidget> window_;
};
