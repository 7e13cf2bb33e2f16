#pragma once
// The idle panel's invitation to scan: a title and a hint on a faint card with a dashed border that
// turns red while the pointer is over it. A click (mouse up inside) calls onClick.

#include "KTHoverView.h"

#include <functional>

class KTCardView;
class KTLabel;

class KTScanCTAView : public KTHoverView {
    Q_OBJECT

public:
    explicit KTScanCTAView(QWidget* parent = nullptr);

    std::function<void()> onClick() const { return onClick_; }
    void setOnClick(std::function<void()> onClick);

    KTCardView* card() const { return card_; }
    KTLabel* titleLabel() const { return titleLabel_; }
    KTLabel* subtitleLabel() const { return subtitleLabel_; }
    // Draws the dashed border above the card.
    QWidget* dashLayer() const { return dashLayer_; }
    QColor dashColor() const;

    void updateAppearance() override;

protected:
    void clickedInside() override;

private:
    std::function<void()> onClick_;
    KTCardView* card_;
    KTLabel* titleLabel_;
    KTLabel* subtitleLabel_;
    QWidget* dashLayer_;
};
