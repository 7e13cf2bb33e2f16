#pragma once
// The titled button of panels, rows and the About window: a centred label on a card whose colours
// follow the style and whether the pointer is over it or pressing it. It sends clicked() when the
// mouse goes up inside it after a press; disabled, it is drawn at alpha 0.45 and ignores the mouse.

#include "KTHoverView.h"

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QString>

#include <variant>

class KTCardView;
class KTLabel;

namespace KTButtonStyles {
// A border in the colour over the control fill; the title in the colour.
struct outlined {
    QColor color;
    bool operator==(const outlined&) const = default;
};
// Only the title, in the colour; a little lighter while active.
struct plainText {
    QColor color;
    bool operator==(const plainText&) const = default;
};
struct neutral {
    bool operator==(const neutral&) const = default;
};
struct primary {
    bool operator==(const primary&) const = default;
};
// Neutral at rest, the primary red while active.
struct destructiveHover {
    bool operator==(const destructiveHover&) const = default;
};
}  // namespace KTButtonStyles

class KTButton : public KTHoverView {
    Q_OBJECT

public:
    struct Style : std::variant<KTButtonStyles::outlined, KTButtonStyles::plainText, KTButtonStyles::neutral,
                                KTButtonStyles::primary, KTButtonStyles::destructiveHover> {
        using outlined = KTButtonStyles::outlined;
        using plainText = KTButtonStyles::plainText;
        using neutral = KTButtonStyles::neutral;
        using primary = KTButtonStyles::primary;
        using destructiveHover = KTButtonStyles::destructiveHover;
        using variant::variant;
    };

    // The colours of a style in one state: what updateAppearance applies.
    struct Colors {
        QColor fill;
        QColor border;
        double borderWidth = 0;
        QColor title;
    };
    static Colors colorsFor(const Style& style, bool active);

    explicit KTButton(QWidget* parent = nullptr);

    Style style() const { return style_; }
    void setStyle(const Style& style);
    QString title() const { return title_; }
    void setTitle(const QString& title);
    QFont titleFont() const { return titleFont_; }
    void setTitleFont(const QFont& font);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    // Room around the title for the size the button asks for (its centre stays the button's).
    QMargins contentInsets() const { return contentInsets_; }
    void setContentInsets(const QMargins& insets);

    KTLabel* label() const { return label_; }
    KTCardView* background() const { return background_; }
    bool isPressed() const { return isPressed_; }
    // A number the owner keeps on the button (a device row's index).
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    // Applies the colours of the style in the current state: active when hovered or pressed.
    void updateAppearance() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The action: a press released inside the button.
    void clicked();

protected:
    bool reactsToPointer() const override { return isEnabled(); }
    void clickedInside() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeLabel();

    Style style_ = KTButtonStyles::neutral{};
    QString title_;
    QFont titleFont_;
    double cornerRadius_ = 12;
    QMargins contentInsets_{12, 12, 12, 12};
    KTLabel* label_;
    KTCardView* background_;
    bool isPressed_ = false;
    int tag_ = 0;
};
