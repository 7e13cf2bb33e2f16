#pragma once
// Asks the user where to save a file the framework received. The program sets the chooser that
// shows the save panel (a non-blocking file dialog); tests set a fake. Nothing here blocks the main
// loop: the question is handed over and the answer comes back later.
//
// Main thread only.

#include "VelmoraCoreMacExport.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class VELMORA_EXPORT KTFileSaveChooser {
public:
    // Called once, on the main thread: the path the user confirmed, or nothing when cancelled.
    using Completion = std::function<void(const std::optional<QString>& path)>;

    virtual ~KTFileSaveChooser() = default;

    // Offers suggestedFileName (a plain base name) in the panel's name field and returns at once.
    virtual void chooseSaveLocation(const QString& suggestedFileName, Completion completion) = 0;

    // The chooser the program set, or null (headless, or not yet set).
    static std::shared_ptr<KTFileSaveChooser> shared();
    static void setShared(std::shared_ptr<KTFileSaveChooser> chooser);

    // Asks through the shared chooser. Without one the question is logged and answered as a
    // cancel on a later turn of the main loop.
    static void choose(const QString& suggestedFileName, Completion completion);
};
