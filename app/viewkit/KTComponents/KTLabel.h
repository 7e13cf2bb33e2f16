#pragma once
// The text field of the view kit: a non-editable, non-selectable label that draws its text with one
// set of attributes (font, colour, alignment, optional letter spacing). A single-line label cuts its
// text at the tail to fit; a wrapping label breaks it at words with 2.5 px between lines and reports
// its height for a width to the layout. Every text field of the kit is made by the recipes below.
//
// The line box of the kit's faces is exactly one em (ascent plus descent), and the marks of accented
// capitals ("É", "Å") and some descenders reach past it. A label whose text does so is taller by the
// room its ink needs: a single line gets the same room above and below, so that a container centring
// it keeps its baseline where it was; a wrapping label gets it above its first line and below its last.

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QString>
#include <QWidget>

#include <optional>

class KTLabel : public QWidget {
    Q_OBJECT

public:
    enum class LineMode { singleLine, wrapping };

    explicit KTLabel(LineMode mode, QWidget* parent = nullptr);

    // All attributes at once, as the components set them; kern in pixels, only where one is named.
    void setAttributedText(const QString& text, const QFont& font, const QColor& color, Qt::Alignment alignment,
                           std::optional<double> kern = std::nullopt);
    void setText(const QString& text);
    void setTextColor(const QColor& color);

    QString text() const { return text_; }
    QFont textFont() const { return font_; }
    QColor textColor() const { return color_; }
    Qt::Alignment textAlignment() const { return alignment_; }
    std::optional<double> kern() const { return kern_; }
    LineMode lineMode() const { return mode_; }
    // The text as drawn at the current width (cut at the tail when it does not fit on one line).
    QString displayedText() const;
    // The room above and below the line box that the text's ink needs (top and bottom only).
    QMargins inkRoom() const { return inkRoom_; }
    // The height of the line box alone: the label's height without its ink room.
    int lineBoxHeight() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

    static constexpr double wrappingLineSpacing = 2.5;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont effectiveFont() const;
    double naturalWidth() const;
    void attributesChanged();
    void measureInkRoom();

    LineMode mode_;
    QString text_;
    QFont font_;
    QColor color_;
    Qt::Alignment alignment_ = Qt::AlignLeft;
    std::optional<double> kern_;
    QMargins inkRoom_;
};

// The single-line label: cut at the tail, one line, text aligned as asked.
KTLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, Qt::Alignment alignment,
                   std::optional<double> kern = std::nullopt);
// The wrapping label: word wrapping, any number of lines, 2.5 px between lines.
KTLabel* makeWrappingLabel(const QString& text, const QFont& font, const QColor& color, Qt::Alignment alignment);

// Metropolis-SemiBold 18, primary text, wrapping.
KTLabel* makeTitleLabel(const QString& text);
// Metropolis-Medium 13, body text, wrapping.
KTLabel* makeBodyLabel(const QString& text);
// The monospaced system font, single line, left-aligned.
KTLabel* makeMonoLabel(const QString& text, const QColor& color, int size, QFont::Weight weight);
