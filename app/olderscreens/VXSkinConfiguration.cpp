/*
 * Applies the skin. fontWithName turns a family-style name into a font only when such an upright
 * face is installed. attributesWithPointSize wraps text in that font, in white and with an
 * alignment. configureButton and setAttributesForTextField apply this to widgets, and the button
 * also gets a bezel stretched to its current size. Font sizes are stored as pixel sizes, which
 * pointSizeOfFont reads back.
 */
#include "VXSkinConfiguration.h"

#include "VXButton.h"
#include "VXCapInsets.h"
#include "VXImageAssets.h"
#include "VXResizble.h"
#include "VXTextField.h"

#include <QFontDatabase>

#include <cmath>

namespace {

// Bezel insets of the button image: its rounded corners and border stay unstretched.
constexpr double kButtonCapInset = 4.0;

// Matches the style name ignoring case; an unknown style gives nothing, so fontWithName then
// reports the face as absent.
std::optional<QFont::Weight> weightOfStyle(const QString& style)
{
    static const QList<std::pair<QString, QFont::Weight>> styles{
        {QStringLiteral("Regular"), QFont::Normal}, {QStringLiteral("Medium"), QFont::Medium},
        {QStringLiteral("SemiBold"), QFont::DemiBold}, {QStringLiteral("Bold"), QFont::Bold},
        {QStringLiteral("ExtraBold"), QFont::ExtraBold}, {QStringLiteral("Black"), QFont::Black},
        {QStringLiteral("Light"), QFont::Light}};
    for (const auto& [name, weight] : styles) {
        if (name.compare(style, Qt::CaseInsensitive) == 0)
            return weight;
    }
    return std::nullopt;
}

bool hasFace(const QString& family, QFont::Weight weight)
{
    const QStringList styles = QFontDatabase::styles(family);
    for (const QString& style : styles) {
        // Only an upright face of exactly this weight counts, so a family that has only an italic
        // at that weight does not match.
        if (QFontDatabase::weight(family, style) == weight && !QFontDatabase::italic(family, style))
            return true;
    }
    return false;
}

}  // namespace

VXAttributedString VXSkinConfiguration::attributesWithPointSize(double pointSize, const QString& text,
                                                                Qt::Alignment alignment)
{
    return VXAttributedString{text, fontWithName(fontName(), pointSize), QColor(Qt::white), alignment};
}

void VXSkinConfiguration::configureButton(VXButton* button)
{
    if (!button)
        return;
    const QImage source = VXImageAssets::imageNamed(QStringLiteral("CentralUnpressedButton"));
    const std::optional<QImage> bezel = VXResizble::resizeableImageWithCapInsets(
        source, VXCapInsetsMake(kButtonCapInset, kButtonCapInset, kButtonCapInset, kButtonCapInset), QSizeF(button->size()));
    button->setAttributedTitle(attributesWithPointSize(pointSizeOfFont(button->font()), button->title(), Qt::AlignHCenter));
    button->setImage(bezel.value_or(QImage()));
}

void VXSkinConfiguration::setAttributesForTextField(VXTextField* field)
{
    if (!field)
        return;
    field->setAttributedStringValue(
        attributesWithPointSize(pointSizeOfFont(field->font()), field->stringValue(), field->alignment()));
}

std::optional<QFont> VXSkinConfiguration::fontWithName(const QString& name, double pointSize)
{
    const qsizetype hyphen = name.lastIndexOf(QLatin1Char('-'));
    // "Face-Bold" splits into family "Face" and style "Bold". With no hyphen, or a hyphen at index
    // 0, the whole name is the family in the regular weight.
    const QString family = hyphen > 0 ? name.left(hyphen) : name;
    const std::optional<QFont::Weight> weight =
        hyphen > 0 ? weightOfStyle(name.mid(hyphen + 1)) : std::optional<QFont::Weight>(QFont::Normal);
    if (!weight || !QFontDatabase::families().contains(family) || !hasFace(family, *weight))
        return std::nullopt;
    QFont font(family);
    // Stored as a pixel size, rounded and at least 1: 12.4 gives 12, and 0.2 gives 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pointSize))));
    font.setWeight(*weight);
    font.setItalic(false);
    return font;
}

double VXSkinConfiguration::pointSizeOfFont(const QFont& font)
{
    if (font.pixelSize() > 0)
        return font.pixelSize();
    // A font given in typographic points: 72 points to the inch on a 96 pixel-per-inch screen.
    return font.pointSizeF() * 96.0 / 72.0;
}
