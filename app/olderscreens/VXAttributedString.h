#pragma once
// Text with the attributes the older screens draw it with. An attribute that is absent (no font, an
// invalid colour) leaves the field's or button's own attribute in force.

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

struct VXAttributedString {
    QString string;
    std::optional<QFont> font;
    QColor foregroundColor;
    Qt::Alignment alignment = Qt::AlignLeft;

    bool operator==(const VXAttributedString&) const = default;
};
