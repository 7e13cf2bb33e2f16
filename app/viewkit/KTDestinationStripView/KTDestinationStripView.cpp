/*
 * Builds the destination card: a column of caption and port name, a spacer, then the level meter,
 * all on a card background. apply() takes a Mode and shows its port name in every case. Only the
 * transmitting case feeds the meter a non-zero level, and apply() starts or stops the meter's
 * animation to match, so idle and open-but-silent ports show a collapsed meter.
 */
#include "KTDestinationStripView.h"

#include "KTCardView.h"
#include "KTFonts.h"
#include "KTLabel.h"
#include "KTLayout.h"
#include "KTLevelMeterView.h"
#include "KTPalette.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

QString KTDestinationStripView::Mode::portName() const
{
    // All three alternatives carry a portName field, so one generic lambda serves every case.
    return std::visit([](const auto& mode) { return mode.portName; }, *this);
}

KTDestinationStripView::KTDestinationStripView(QWidget* parent)
    : QWidget(parent),
      card_(new KTCardView),
      sectionLabel_(makeLabel(QCoreApplication::translate("Velmora", "MIDI Destination").toUpper(),
                              metropolisFont(QFont::Bold, 10), KTPalette::textTertiary(), Qt::AlignLeft, 1.1)),
      portValue_(makeMonoLabel(QString(), KTPalette::textSecondary(), 13, QFont::Medium)),
      meter_(new KTLevelMeterView)
{
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(sectionLabel_);
    column->addWidget(portValue_);

    rowStack_ = new QHBoxLayout;
    rowStack_->setContentsMargins(16, 14, 16, 14);
    rowStack_->setSpacing(16);
    rowStack_->addLayout(column);
    rowStack_->setAlignment(column, Qt::AlignVCenter);
    rowStack_->addWidget(KTLayout::makeSpacer(Qt::Horizontal));
    rowStack_->addWidget(meter_, 0, Qt::AlignVCenter);
    KTLayout::setBackgroundAndContent(this, card_, rowStack_);
    setFixedHeight(62);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

double KTDestinationStripView::levelForMessagesPerSecond(std::int64_t messagesPerSecond)
{
    if (messagesPerSecond < 1)
        return 0;
    // Example: 9 a second gives log10(10) / log10(400) ≈ 0.38, and 399 gives exactly 1. The min
    // caps any faster rate at 1.
    const double level = std::min(1.0, std::log10(double(messagesPerSecond) + 1) / std::log10(400.0));
    return std::clamp(level, 0.0, 1.0);
}

void KTDestinationStripView::apply(const Mode& mode)
{
    portValue_->setAttributedText(mode.portName(), monospacedSystemFont(13, QFont::Medium), KTPalette::textSecondary(),
                                  Qt::AlignLeft);
    meter_->setAccentColor(KTPalette::live());
    meter_->layoutBars();
    // idle and openNotTransmitting both count as zero messages here.
    const auto* flowing = std::get_if<Mode::transmitting>(&mode);
    const double level = levelForMessagesPerSecond(flowing ? flowing->messagesPerSecond : 0);
    meter_->setLevel(level);
    // start() returns early when already running, so repeated applies of an unchanged transmitting
    // mode leave the animation going rather than restarting it.
    if (level > 0)
        meter_->start();
    else
        meter_->stop();
}
