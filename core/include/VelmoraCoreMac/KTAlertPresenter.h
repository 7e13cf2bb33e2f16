#pragma once
// Alerts that the framework shows the user (a refused client, a file that could not be received).
// The program sets the presenter that draws them (a non-blocking message box); tests set a fake.
// Nothing here blocks the main loop: an alert is handed over and its answer comes back later.
//
// Main thread only.

#include "VelmoraCoreMacExport.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

struct VELMORA_EXPORT KTAlert {
    QString messageText;
    QString informativeText;
    // Button titles, the default button first; an alert without buttons gets one "OK".
    QStringList buttons;
};

class VELMORA_EXPORT KTAlertPresenter {
public:
    // Called once, on the main thread, with the index of the button the user chose (0 is the
    // default button).
    using Completion = std::function<void(int buttonIndex)>;

    virtual ~KTAlertPresenter() = default;

    // Shows the alert and returns at once. completion may be empty.
    virtual void presentAlert(const KTAlert& alert, Completion completion) = 0;

    // The presenter the program set, or null (headless, or not yet set).
    static std::shared_ptr<KTAlertPresenter> shared();
    static void setShared(std::shared_ptr<KTAlertPresenter> presenter);

    // Shows the alert through the shared presenter. Without one the alert is logged and answered
    // with the default button on a later turn of the main loop, as a user would answer it.
    static void present(const KTAlert& alert, Completion completion = {});
};
