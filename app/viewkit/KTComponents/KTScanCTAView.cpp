#include "KTScanCTAView.h"

#include "KTCardView.h"
#include "KTFonts.h"
#include "KTLabel.h"
#include "KTLayout.h"
#include "KTPalette.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr double kCornerRadius = 14;
constexpr double kDashLineWidth = 1;

// The dashed outline, drawn by a view of its own so that it lies above the card.
class DashedBorder : public QWidget {
public:
    explicit DashedBorder(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    void setStrokeColor(const QColor& color)
    {
        stroke_ = color;
        update();
    }
    QColor strokeColor() const { return stroke_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(stroke_, kDashLineWidth);
        pen.setDashPattern({5, 4});
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const double inset = kDashLineWidth / 2;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kCornerRadius, kCornerRadius);
    }

private:
    QColor stroke_;
};

}  // namespace

KTScanCTAView::KTScanCTAView(QWidget* parent)
    : KTHoverView(parent),
      card_(new KTCardView),
      titleLabel_(makeLabel(QCoreApplication::translate("Velmora", "Scan for clients"), metropolisFont(QFont::Bold, 15),
                            KTPalette::textPrimary(), Qt::AlignHCenter)),
      subtitleLabel_(makeWrappingLabel(
          QCoreApplication::translate("Velmora", "Open Velmora or Pellotune on your iPad and keep it nearby."),
          metropolisFont(QFont::Medium, 12), KTPalette::textTertiary(), Qt::AlignHCenter)),
      dashLayer_(nullptr)
{
    card_->setBorderWidth(0);
    card_->setCornerRadius(kCornerRadius);
    subtitleLabel_->setMaximumWidth(230);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(8);
    column->addStretch(1);
    column->addWidget(titleLabel_, 0, Qt::AlignHCenter);
    column->addWidget(subtitleLabel_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    KTLayout::setBackgroundAndContent(this, card_, column);

    auto* dash = new DashedBorder(this);
    dashLayer_ = dash;
    // Above the card, below the text; it follows the view's size through the same grid cell.
    static_cast<QGridLayout*>(layout())->addWidget(dash, 0, 0);
    dash->stackUnder(titleLabel_);
    card_->lower();

    // At least 150 high, and the one to take the room left in an idle panel.
    setMinimumHeight(150);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // The resting look from the start: the dashed border is there before the first hover.
    updateAppearance();
}

void KTScanCTAView::setOnClick(std::function<void()> onClick)
{
    onClick_ = std::move(onClick);
}

QColor KTScanCTAView::dashColor() const
{
    return static_cast<DashedBorder*>(dashLayer_)->strokeColor();
}

void KTScanCTAView::updateAppearance()
{
    card_->setFillColor(isHovered() ? KTPalette::withAlphaComponent(KTPalette::primary(), 0.08) : QColor::fromRgbF(1, 1, 1, 0.015f));
    static_cast<DashedBorder*>(dashLayer_)->setStrokeColor(
        isHovered() ? KTPalette::withAlphaComponent(KTPalette::primary(), 0.7) : KTPalette::dashBorder());
}

void KTScanCTAView::clickedInside()
{
    // A copy: the callback may rebuild the panel that holds this view.
    if (const std::function<void()> onClick = onClick_)
        onClick();
}
