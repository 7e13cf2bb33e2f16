#pragma once
// The one-line diagnostic of a failed connection with a "Copy log" button that puts the whole text
// on the clipboard and says "Copied" for 1.6 s.

#include "KTCardView.h"

#include <chrono>
#include <functional>

class KTButton;
class KTLabel;

class KTDiagnosticRow : public KTCardView {
    Q_OBJECT

public:
    // Runs fn after delay unless context is gone by then. The default is a single-shot timer on the
    // main loop; tests put in their own to step time.
    using Scheduler = std::function<void(std::chrono::milliseconds delay, QObject* context, std::function<void()> fn)>;

    static constexpr std::chrono::milliseconds copiedDuration{1600};

    explicit KTDiagnosticRow(const QString& diagnosticText, QWidget* parent = nullptr);

    KTLabel* codeLabel() const { return codeLabel_; }
    KTButton* copyButton() const { return copyButton_; }
    QString diagnosticText() const { return diagnosticText_; }
    void setScheduler(Scheduler scheduler);

    // The copy button's action: the whole text to the clipboard, "Copied" until 1.6 s later. Every
    // copy brings its own restore; one that fires after the row is gone does nothing.
    void copyDiagnostic();

private:
    KTLabel* codeLabel_;
    KTButton* copyButton_;
    QString diagnosticText_;
    Scheduler scheduler_;
};
