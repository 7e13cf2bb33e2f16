/*
 * Shows a floating panel that, while visible, polls a readout source every 250 ms and writes the
 * snapshot as fixed-width text. show builds the panel once and then restarts a timer whose ticks
 * call updateLabel; hide stops the timer but keeps the panel. The event rate is the change in the
 * event count divided by the time between polls. That time comes from an injected clock or from
 * the wall clock moved to the 2001 base. The controller deletes the timer and the panel, with its
 * label, when it is destroyed.
 */
#include "KTClockHUDController.h"

#include "VelmoraCoreMac/KTMIDIManager.h"

#include <QDateTime>
#include <QFontDatabase>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// 1 January 2001 in Unix time.
constexpr double kReferenceDateOffset = 978307200.0;

}  // namespace

// Reads every field from the engine in one pass; the readout source calls this once per poll.
KTClockReadout KTClockReadout::of(const KTMIDIManager& engine)
{
    KTClockReadout readout;
    readout.isTempoStarted = engine.isTempoStarted();
    readout.tempo = engine.tempo();
    readout.bar = engine.bar();
    readout.beat = engine.beat();
    readout.beatDivision = engine.beatDivision();
    readout.position = engine.position();
    readout.eventsReceived = engine.debugTotalMIDIEventsReceived();
    readout.lastEventTimestamp = engine.debugLastEventTimestamp();
    return readout;
}

double KTClockHUDController::referenceDateNow()
{
    // The Unix seconds are shifted to the 2001 base: at Unix time 978307260.5 this gives 60.5.
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kReferenceDateOffset;
}

KTClockHUDController::KTClockHUDController(ReadoutSource source, Clock clock)
    : source_(std::move(source)), clock_(std::move(clock))
{
}

KTClockHUDController::~KTClockHUDController()
{
    // The timer goes first, so no tick can reach updateLabel while the panel is deleted. The
    // QPointer is null if the panel was already destroyed, and deleting null does nothing.
    pollTimer_.reset();
    delete panel_.data();
}

double KTClockHUDController::now() const
{
    // An injected clock replaces the wall clock, and both count seconds on the same base.
    return clock_ ? clock_() : referenceDateNow();
}

void KTClockHUDController::show()
{
    // The panel is built only once; later calls reuse it.
    if (!panel_)
        buildPanel();
    panel_->show();
    panel_->raise();
    // Every show restarts polling, so the rate is measured afresh from the count at this moment.
    startPolling();
}

void KTClockHUDController::hide()
{
    // The panel is kept for the next show; only the polling stops.
    if (panel_)
        panel_->hide();
    pollTimer_.reset();
}

void KTClockHUDController::buildPanel()
{
    // A floating utility window that stays above the others and never takes the focus, so that a
    // musician can watch it while playing in another program.
    auto* panel = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setWindowTitle(QStringLiteral("MIDI Clock HUD"));
    // The panel starts 320 by 180, placed 40 pixels in from the top-left corner.
    panel->setGeometry(40, 40, 320, 180);
    panel->setStyleSheet(QStringLiteral("QWidget { background-color: rgb(30, 30, 30); color: #f2f2f2; }"
                                        "QScrollBar:vertical { width: 8px; background: rgb(30, 30, 30); }"
                                        "QScrollBar::handle:vertical { background: rgb(90, 90, 90); border-radius: 4px; min-height: 20px; }"
                                        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"));

    auto* scroll = new QScrollArea(panel);
    // The vertical bar is always shown, so the label's width stays the same whether or not the
    // text overflows.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget lets the label follow the area's width, which word wrap needs.
    scroll->setWidgetResizable(true);
    // The layout on the panel has zero margins, so the scroll area fills it.
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    auto* label = new QLabel(QStringLiteral("Waiting for MIDI..."));
    // A fixed-width font keeps the colons after the padded field names in one column.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // 12 device-independent pixels: the size the lines are laid out for in the 320-wide panel.
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setContentsMargins(6, 6, 6, 6);
    scroll->setWidget(label);

    // Kept in QPointers, which become null if the widgets are destroyed; updateLabel checks the
    // label for that.
    panel_ = panel;
    label_ = label;
}

void KTClockHUDController::startPolling()
{
    // Any earlier timer is destroyed first, so showing twice never leaves two timers ticking.
    pollTimer_.reset();
    lastSampleTime_ = now();
    const std::optional<KTClockReadout> readout = source_ ? source_() : std::nullopt;
    // The count is taken as a baseline now; otherwise the first rate would include every event
    // since the engine started. With no engine the baseline is 0.
    prevEventCount_ = readout ? readout->eventsReceived : 0;
    // The timer belongs to the controller: no tick can come after it is gone.
    pollTimer_ = std::make_unique<QTimer>();
    pollTimer_->setInterval(kPollIntervalMs);
    // The timer is the connection's context, so destroying it also disconnects the lambda that
    // captures this.
    QObject::connect(pollTimer_.get(), &QTimer::timeout, pollTimer_.get(), [this] { updateLabel(); });
    pollTimer_->start();
}

void KTClockHUDController::updateLabel()
{
    // The label is null before the first show, or after the panel has been destroyed.
    if (!label_)
        return;
    const std::optional<KTClockReadout> readout = source_ ? source_() : std::nullopt;
    const double current = now();
    // With no readout, the sample time, count and rate all keep their last values.
    if (readout) {
        const double elapsed = current - lastSampleTime_;
        // Two polls can read the same time, so a zero interval keeps the previous rate rather than
        // divide by zero. For example, a count going from 1000 to 1120 over 0.25 s gives 480
        // events per second.
        if (elapsed > 0)
            eventsPerSecond_ = static_cast<double>(readout->eventsReceived - prevEventCount_) / elapsed;
        prevEventCount_ = readout->eventsReceived;
        lastSampleTime_ = current;
    }
    label_->setText(text(readout, eventsPerSecond_, current));
}

QString KTClockHUDController::text(const std::optional<KTClockReadout>& readout, double eventsPerSecond, double now)
{
    // The text shown when the source has no engine to read.
    if (!readout)
        return QStringLiteral("KTMIDIManager.shared is nil");
    // A timestamp of 0 means no event has arrived yet; otherwise both values are on the 2001 base.
    // For example, now 100.0 and a timestamp of 98.75 give "1.25s ago".
    const QString lastEvent = readout->lastEventTimestamp != 0
                                  ? QString::asprintf("%.2fs ago", now - readout->lastEventTimestamp)
                                  : QStringLiteral("never");
    QString text;
    text.reserve(134);
    text += QStringLiteral("Transport      : ");
    text += readout->isTempoStarted ? QStringLiteral("PLAY") : QStringLiteral("STOP");
    text += QStringLiteral("\nBPM            : ");
    text += QString::asprintf("%.2f", readout->tempo);
    text += QStringLiteral("\nPosition       : ");
    // The position reads bar:beat:division, for example 3:2:1.
    text += QString::number(readout->bar) + QLatin1Char(':') + QString::number(readout->beat) + QLatin1Char(':') +
            QString::number(readout->beatDivision);
    text += QStringLiteral(" (raw ");
    text += QString::asprintf("%.2f", readout->position);
    text += QStringLiteral(")\nEvents received: ");
    text += QString::number(readout->eventsReceived);
    text += QStringLiteral("\nEvents / sec   : ");
    text += QString::asprintf("%.1f", eventsPerSecond);
    text += QStringLiteral("\nLast event     : ");
    text += lastEvent;
    return text;
}
