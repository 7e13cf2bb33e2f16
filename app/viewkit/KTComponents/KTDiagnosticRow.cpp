/*
 * Shows one diagnostic line in a monospaced label beside a text-style Copy log button on a 33 px
 * card. A click runs copyDiagnostic, which sets the clipboard, switches the title to Copied and
 * hands a restore to the scheduler. The scheduler is a member, so tests can replace it through
 * setScheduler before clicking.
 */
#include "KTDiagnosticRow.h"

#include "KTButton.h"
#include "KTFonts.h"
#include "KTLabel.h"
#include "KTPalette.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QTimer>

namespace {

QString copyLogTitle()
{
    //: Copy diagnostic log
    return QCoreApplication::translate("Velmora", "Copy log");
}

}  // namespace

KTDiagnosticRow::KTDiagnosticRow(const QString& diagnosticText, QWidget* parent)
    : KTCardView(parent),
      codeLabel_(makeMonoLabel(diagnosticText, KTPalette::textTertiary(), 11, QFont::Medium)),
      copyButton_(new KTButton),
      diagnosticText_(diagnosticText),
      scheduler_([](std::chrono::milliseconds delay, QObject* context, std::function<void()> fn) {
          // The row is the timer's context, so Qt drops the call if the row is deleted before the
          // delay ends.
          QTimer::singleShot(delay, context, std::move(fn));
      })
{
    copyButton_->setTitle(copyLogTitle());
    copyButton_->setStyle(KTButton::Style::plainText{KTPalette::scanAccent()});
    setFillColor(KTPalette::controlFill());
    setBorderWidth(0);
    setCornerRadius(10);
    copyButton_->setTitleFont(metropolisFont(QFont::Bold, 11));
    // No room on the right: the title sits against the row's inset.
    copyButton_->setContentInsets(QMargins(4, 4, 0, 4));
    copyButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(11, 0, 11, 0);
    row->setSpacing(8);
    row->addWidget(codeLabel_, 1, Qt::AlignVCenter);
    row->addWidget(copyButton_, 0, Qt::AlignVCenter);
    setFixedHeight(33);

    connect(copyButton_, &KTButton::clicked, this, &KTDiagnosticRow::copyDiagnostic);
}

void KTDiagnosticRow::setScheduler(Scheduler scheduler)
{
    scheduler_ = std::move(scheduler);
}

void KTDiagnosticRow::copyDiagnostic()
{
    // Without a clipboard the text is not copied, but the title still changes.
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(diagnosticText_);
    }
    //: Confirmation after copying the log
    copyButton_->setTitle(QCoreApplication::translate("Velmora", "Copied"));
    // Clicked at 0 ms, the title reads Copied until the restore runs at 1600 ms.
    scheduler_(copiedDuration, this, [this] { copyButton_->setTitle(copyLogTitle()); });
}
