#pragma once
// The alerts the framework and the program show, as message boxes that never block the main loop:
// each is opened window-modal over the main window (or on its own without one) and reports the
// chosen button when the user answers. Buttons keep the alert's order, the first one the default;
// closing the box with Escape or the window's close button answers with the last button, the
// usual place of Cancel (0, the default, for a one-button alert).
//
// Main thread only.

#include "VelmoraCoreMac/KTAlertPresenter.h"

#include <QPointer>
#include <QWidget>

#include <functional>

#include <QMessageBox>

class KTAlertPresenterQt : public KTAlertPresenter {
public:
    // window: the window alerts attach to as it is now (may give null).
    explicit KTAlertPresenterQt(std::function<QWidget*()> window);

    void presentAlert(const KTAlert& alert, Completion completion) override;

    // The box of the last alert while it is open (tests).
    QMessageBox* lastBox() const { return lastBox_; }

private:
    std::function<QWidget*()> window_;
    QPointer<QMessageBox> lastBox_;
};
