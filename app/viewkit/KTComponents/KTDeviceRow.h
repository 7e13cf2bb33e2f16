#pragma once
// One Bluetooth LE device found by a scan: its name, an optional second line and a Connect button.
// The owner wires the button (its clicked signal and its tag).

#include "KTCardView.h"

class KTButton;
class KTLabel;

class KTDeviceRow : public KTCardView {
    Q_OBJECT

public:
    // isPrimary gives the Connect button the primary style (the scan's first device), else neutral.
    KTDeviceRow(const QString& name, const QString& subtitle, bool isPrimary, QWidget* parent = nullptr);

    KTLabel* nameLabel() const { return nameLabel_; }
    KTLabel* subtitleLabel() const { return subtitleLabel_; }
    KTButton* connectButton() const { return connectButton_; }

private:
    KTLabel* nameLabel_;
    KTLabel* subtitleLabel_;
    KTButton* connectButton_;
};
