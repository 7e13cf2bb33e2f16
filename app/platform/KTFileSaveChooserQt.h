#pragma once
// The save panel the framework asks for when a client sends a file: a file dialog over the main
// window that never blocks the main loop; the chosen path (or a cancel) comes back when the user
// answers.
//
// Main thread only.

#include "VelmoraCoreMac/KTFileSaveChooser.h"

#include <QPointer>
#include <QWidget>

#include <functional>

#include <QFileDialog>

class KTFileSaveChooserQt : public KTFileSaveChooser {
public:
    // window: the window the panel attaches to as it is now (may give null).
    explicit KTFileSaveChooserQt(std::function<QWidget*()> window);

    void chooseSaveLocation(const QString& suggestedFileName, Completion completion) override;

    // The dialog of the last question while it is open (tests).
    QFileDialog* lastDialog() const { return lastDialog_; }

private:
    std::function<QWidget*()> window_;
    QPointer<QFileDialog> lastDialog_;
};
