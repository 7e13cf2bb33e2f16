#pragma once
// One connected client: its name, a meta line and a thin indicator that lights in the transport's
// accent, with the card tinted, while the client transmits.

#include <QColor>
#include <QWidget>

class KTCardView;
class KTLabel;

class KTClientRow : public QWidget {
    Q_OBJECT

public:
    KTClientRow(const QString& name, const QString& meta, const QColor& accent, QWidget* parent = nullptr);

    KTLabel* nameLabel() const { return nameLabel_; }
    KTLabel* metaLabel() const { return metaLabel_; }
    KTCardView* indicator() const { return indicator_; }
    KTCardView* card() const { return card_; }
    QColor accent() const { return accent_; }
    bool isTransmitting() const { return isTransmitting_; }
    // Re-applies the colours only when the value changes.
    void setIsTransmitting(bool transmitting);

    void updateAppearance();

private:
    KTLabel* nameLabel_;
    KTLabel* metaLabel_;
    KTCardView* indicator_;
    KTCardView* card_;
    QColor accent_;
    bool isTransmitting_ = false;
};
