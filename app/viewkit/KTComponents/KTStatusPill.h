#pragma once
// The status pill of the window's chrome bar: a dot and an upper-case word on a capsule tinted in
// the state's colour. Before its first configure it shows an idle dot and no text on a plain card.

#include <QColor>
#include <QString>
#include <QWidget>

class KTCardView;
class KTLabel;
class KTStatusDot;

class KTStatusPill : public QWidget {
    Q_OBJECT

public:
    explicit KTStatusPill(QWidget* parent = nullptr);

    // Shows a state: the card tinted (fill at alpha 0.18, border at 0.55), the dot in the colour and
    // pulsing every 1.4 s when asked, the text upper-cased in the colour.
    void configure(const QString& text, const QColor& color, bool pulsing);

    KTStatusDot* dot() const { return dot_; }
    KTLabel* label() const { return label_; }
    KTCardView* card() const { return card_; }

private:
    KTStatusDot* dot_;
    KTLabel* label_;
    KTCardView* card_;
};
