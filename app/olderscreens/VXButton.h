#pragma once
// The push button of the older screens: an optional image drawn over the whole button (the skin
// gives it a nine-part bezel made for the button's size) and a centred title, plain or attributed.
// Without an image it draws a plain light bezel. clicked() is its action.

#include "VXAttributedString.h"

#include <QAbstractButton>
#include <QImage>

#include <optional>

class VXButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit VXButton(QWidget* parent = nullptr);
    // A button of a fixed size, as an interface lays it out: the skin sizes its bezel to it.
    VXButton(const QString& title, QSize size, double pointSize, QWidget* parent = nullptr);

    QString title() const { return text(); }
    // A plain title: drops the attributed one.
    void setTitle(const QString& title);
    // The attributed title when one was set, else the plain title with the button's font, centred.
    VXAttributedString attributedTitle() const;
    void setAttributedTitle(const VXAttributedString& title);
    bool hasAttributedTitle() const { return attributedTitle_.has_value(); }

    // Null for none.
    QImage image() const { return image_; }
    void setImage(const QImage& image);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<VXAttributedString> attributedTitle_;
    QImage image_;
};
