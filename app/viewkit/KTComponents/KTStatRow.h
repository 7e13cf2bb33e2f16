#pragma once
// A card with a caption on the left and a value on the right. Nothing in the program makes one yet;
// kept with the kit.

#include "KTCardView.h"

class KTLabel;

class KTStatRow : public KTCardView {
    Q_OBJECT

public:
    KTStatRow(const QString& caption, const QString& value, QWidget* parent = nullptr);

    KTLabel* captionLabel() const { return captionLabel_; }
    KTLabel* valueLabel() const { return valueLabel_; }

private:
    KTLabel* captionLabel_;
    KTLabel* valueLabel_;
};
