#pragma once
// The text field of the older screens: a label that shows either a plain value in its own font,
// colour and alignment, or an attributed value whose present attributes take precedence. It wraps
// at word boundaries and breaks at line feeds; the text starts at the top of the field.

#include "VXAttributedString.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <optional>

class VXTextField : public QWidget {
    Q_OBJECT

public:
    explicit VXTextField(QWidget* parent = nullptr);
    // A field with a value, its font size in points and an alignment, as an interface lays it out.
    VXTextField(const QString& text, double pointSize, Qt::Alignment alignment, QWidget* parent = nullptr);

    QString stringValue() const { return text_; }
    // A plain value: drops the attributed one.
    void setStringValue(const QString& text);
    // The attributed value when one was set, else the plain value with the field's own attributes.
    VXAttributedString attributedStringValue() const;
    void setAttributedStringValue(const VXAttributedString& value);
    bool hasAttributedStringValue() const { return attributed_.has_value(); }

    Qt::Alignment alignment() const { return alignment_; }
    void setAlignment(Qt::Alignment alignment);
    QColor textColor() const { return textColor_; }
    void setTextColor(const QColor& color);

    // What is drawn: the attributed value's font, colour and alignment where present.
    QFont effectiveFont() const;
    QColor effectiveColor() const;
    Qt::Alignment effectiveAlignment() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void textChanged();

    QString text_;
    std::optional<VXAttributedString> attributed_;
    Qt::Alignment alignment_ = Qt::AlignLeft;
    QColor textColor_{0x20, 0x20, 0x20};
};
