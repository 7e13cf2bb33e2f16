#pragma once
// The skin of the older screens: white text in Metropolis and buttons on a nine-part bezel image.
// A face that is not installed is simply absent: the attributed text then carries only its colour
// and alignment, and the field keeps its own font.

#include "VXAttributedString.h"

#include <QFont>
#include <QString>

#include <optional>

class VXButton;
class VXTextField;

class VXSkinConfiguration {
public:
    VXSkinConfiguration() = delete;

    static QString fontName() { return QStringLiteral("Metropolis-Bold"); }
    static QString fontNameMedium() { return QStringLiteral("Metropolis-Regular"); }

    // The text in fontName() at the size, white, with the alignment.
    static VXAttributedString attributesWithPointSize(double pointSize, const QString& text, Qt::Alignment alignment);
    // The bezel image made for the button's size, and its title skinned and centred. Null: nothing.
    static void configureButton(VXButton* button);
    // The field's text skinned at its font's size, keeping its alignment. Null: nothing.
    static void setAttributesForTextField(VXTextField* field);

    // A face by its name, family and style joined by a hyphen ("Metropolis-Bold"; "Orbitron" alone
    // is the regular style), at the size in points; nothing when that face is not installed.
    static std::optional<QFont> fontWithName(const QString& name, double pointSize);
    // A font's size in points (the pixel size the older screens set their fonts in).
    static double pointSizeOfFont(const QFont& font);
};
