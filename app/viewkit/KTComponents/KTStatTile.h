#pragma once
// A card with a caption over a value. Nothing in the program makes one yet; kept with the kit.

#include "KTCardView.h"

class KTLabel;

class KTStatTile : public KTCardView {
    Q_OBJECT

public:
    KTStatTile(const QString& caption, const QString& value, QWidget* parent = nullptr);

    KTLabel* captionLabel() const { return captionLabel_; }
    KTLabel* valueLabel() const { return valueLabel_; }

private:
    KTLabel* captionLabel_;
    KTLabel* valueLabel_;
};
