/*
 * Builds each component in several states and hands it to GalleryCanvas::shoot, grouping related
 * shots between beginSheet and endSheet so that each group also gets one captioned sheet. A state
 * comes either from setters called before the shot or from a prepare callback that runs once the
 * view is shown and laid out: hover or press events, an animation timeline moved to a fixed time,
 * or a copy action. Meters get a random source fixed at 1.0 and a set number of ticks, so the same
 * bars are drawn on each run. Every view passed to shoot is deleted with its canvas when that shot
 * ends.
 */
#include "GalleryPages.h"

#include "KTButton.h"
#include "KTCardView.h"
#include "KTClientRow.h"
#include "KTDestinationStripView.h"
#include "KTDeviceRow.h"
#include "KTDiagnosticRow.h"
#include "KTFonts.h"
#include "KTIconButton.h"
#include "KTLabel.h"
#include "KTLevelMeterView.h"
#include "KTPalette.h"
#include "KTScanCTAView.h"
#include "KTScanProgressView.h"
#include "KTStatRow.h"
#include "KTStatTile.h"
#include "KTStatusDot.h"
#include "KTStatusPill.h"
#include "KTTransportIconView.h"
#include "KTVignetteView.h"

#include <QGridLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QTimeLine>
#include <QVariantAnimation>

namespace {

// Pairs a swatch's caption with its colour for the paint loop below.
struct NamedColor {
    const char* name;
    const QColor& color;
};

// Every palette colour as a swatch on the window background, with its name.
class PaletteSheet : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        // The order of this array sets where each swatch falls in the three-column grid.
        const NamedColor colors[] = {
            {"windowBackground", KTPalette::windowBackground()}, {"cardFill", KTPalette::cardFill()},
            {"controlFill", KTPalette::controlFill()},           {"controlFillHover", KTPalette::controlFillHover()},
            {"primary", KTPalette::primary()},                   {"primaryHover", KTPalette::primaryHover()},
            {"live", KTPalette::live()},                         {"scanAccent", KTPalette::scanAccent()},
            {"bluetoothAccent", KTPalette::bluetoothAccent()},   {"usbAccent", KTPalette::usbAccent()},
            {"warning", KTPalette::warning()},                   {"danger", KTPalette::danger()},
            {"dangerText", KTPalette::dangerText()},             {"dotIdle", KTPalette::dotIdle()},
            {"textPrimary", KTPalette::textPrimary()},           {"textSecondary", KTPalette::textSecondary()},
            {"textTertiary", KTPalette::textTertiary()},         {"textFaint", KTPalette::textFaint()},
            {"textBody", KTPalette::textBody()},                 {"subtitle", KTPalette::subtitle()},
            {"divider", KTPalette::divider()},                   {"cardBorder", KTPalette::cardBorder()},
            {"dashBorder", KTPalette::dashBorder()},             {"vignetteCenter", KTPalette::vignetteCenter()},
            {"black", KTPalette::black()},
        };
        QPainter painter(this);
        painter.setFont(monospacedSystemFont(11, QFont::Normal));
        int index = 0;
        for (const NamedColor& entry : colors) {
            // Swatches are 28 px squares in columns 200 px apart and rows 34 px apart. Index 4,
            // for example, lands in column 1, row 1, at (200, 34).
            const QRect swatch((index % 3) * 200, (index / 3) * 34, 28, 28);
            painter.fillRect(swatch, entry.color);
            painter.setPen(KTPalette::textSecondary());
            // The caption starts 36 px right of the swatch and ends at 198 px, within its 200 px
            // column.
            painter.drawText(swatch.adjusted(36, 0, 170, 0), Qt::AlignVCenter, QString::fromLatin1(entry.name));
            ++index;
        }
        // The two tints continue the same index after the 25 named colours, filling places 25 and
        // 26, both in the ninth row. The pen set in the first loop is still in effect here.
        for (bool danger : {false, true}) {
            const QRect swatch((index % 3) * 200, (index / 3) * 34, 28, 28);
            painter.fillRect(swatch, KTPalette::vignetteTint(danger));
            painter.drawText(swatch.adjusted(36, 0, 170, 0), Qt::AlignVCenter,
                             danger ? QStringLiteral("vignetteTint(danger)") : QStringLiteral("vignetteTint"));
            ++index;
        }
    }
};

QWidget* labelSheet()
{
    // Stacks the labels in one column with no margins and 10 px between them; each label's text
    // names the recipe it is built with.
    auto* sheet = new QWidget;
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(makeTitleLabel(QStringLiteral("Title: Metropolis SemiBold 18, wraps at words when the line is full")));
    column->addWidget(makeBodyLabel(QStringLiteral(
        "Body: Metropolis Medium 13 in body colour, wrapping with 2.5 px between the lines of a longer text like this one.")));
    column->addWidget(makeMonoLabel(QStringLiteral("Mono 13 medium: Velmora Rezerud Output"), KTPalette::textSecondary(), 13, QFont::Medium));
    column->addWidget(makeLabel(QStringLiteral("MIDI DESTINATION (BOLD 10, KERN 1.1)"), metropolisFont(QFont::Bold, 10),
                                KTPalette::textTertiary(), Qt::AlignLeft, 1.1));
    // Its text says what the label should show at the 420 px width given below.
    column->addWidget(makeLabel(QStringLiteral("A single-line label far too long for its width is cut at the tail with an ellipsis"),
                                metropolisFont(QFont::Medium, 13), KTPalette::textPrimary(), Qt::AlignLeft));
    column->addWidget(makeLabel(QStringLiteral("Centred single line"), metropolisFont(QFont::Bold, 15), KTPalette::textPrimary(),
                                Qt::AlignHCenter));
    // Marks above capitals reach past the faces' one-em line: the labels make room for them.
    column->addWidget(makeLabel(QStringLiteral("Accents: \u00C9\u00C5 Zo\u00E9's iPad, \u00C5sa's \u00C9cran"),
                                metropolisFont(QFont::Medium, 13), KTPalette::textPrimary(), Qt::AlignLeft));
    // A title starting with accented capitals, to check the room above the caps.
    column->addWidget(makeTitleLabel(QStringLiteral("Connecting to \u00C9LODIE'S \u00C5SA iPad")));
    return sheet;
}

// The optional style runs before the card is returned, so the card is already styled when it is
// shot.
KTCardView* card(const std::function<void(KTCardView*)>& style = {})
{
    auto* view = new KTCardView;
    if (style)
        style(view);
    return view;
}

KTStatusPill* pill(const QString& text, const QColor& color, bool pulsing)
{
    auto* view = new KTStatusPill;
    view->configure(text, color, pulsing);
    return view;
}

KTButton* button(const QString& title, const KTButton::Style& style)
{
    auto* view = new KTButton;
    view->setTitle(title);
    view->setStyle(style);
    return view;
}

}  // namespace

void shootPalette(GalleryCanvas& canvas)
{
    // Nine rows of 34 px hold the 27 swatches in three columns.
    canvas.shoot(QStringLiteral("palette-swatches"), new PaletteSheet, QSize(600, 34 * 9));
    canvas.shoot(QStringLiteral("labels-recipes"), labelSheet(), QSize(420, 320));
}

void shootPrimitives(GalleryCanvas& canvas)
{
    canvas.shoot(QStringLiteral("card-default"), card(), QSize(240, 120));
    // Same size as the default card, so the two shots differ only in the top highlight.
    canvas.shoot(QStringLiteral("card-top-highlight"), card([](KTCardView* c) { c->setShowsTopHighlight(true); }), QSize(240, 120));
    canvas.shoot(QStringLiteral("card-glow-scan"), card([](KTCardView* c) {
                     c->setShowsTopHighlight(true);
                     c->setBorderColor(KTPalette::withAlphaComponent(KTPalette::scanAccent(), 0.35));
                     c->setGlowColor(KTPalette::withAlphaComponent(KTPalette::scanAccent(), 0.12));
                 }),
                 QSize(240, 120));
    canvas.shoot(QStringLiteral("card-glow-failed"), card([](KTCardView* c) {
                     c->setShowsTopHighlight(true);
                     c->setBorderColor(KTPalette::withAlphaComponent(KTPalette::danger(), 0.5));
                     c->setGlowColor(KTPalette::withAlphaComponent(KTPalette::primary(), 0.18));
                 }),
                 QSize(240, 120));
    // A card only 12 px wide, to see how it draws at so small a width.
    canvas.shoot(QStringLiteral("card-narrower-than-radius"), card([](KTCardView* c) { c->setShowsTopHighlight(true); }), QSize(12, 60));

    // Collects the 9 dot and pill shots below; at 4 columns that makes 3 rows.
    canvas.beginSheet(QStringLiteral("dots-and-pills"), 4);
    canvas.shoot(QStringLiteral("dot-idle"), new KTStatusDot(7));
    auto* live = new KTStatusDot(7);
    live->setColor(KTPalette::live());
    canvas.shoot(QStringLiteral("dot-live"), live);
    auto* pulsing = new KTStatusDot(7);
    pulsing->setColor(KTPalette::scanAccent());
    pulsing->setPulsing(true, 1.1);
    // Once the dot is shown, the pulse timeline is set to a fixed 550 ms, so every run captures
    // the same frame of the pulse.
    canvas.shoot(QStringLiteral("dot-pulse-half-cycle"), pulsing, {}, [pulsing] { pulsing->pulseTimeLine()->setCurrentTime(550); });

    // A pill with configure never called.
    canvas.shoot(QStringLiteral("pill-unconfigured"), new KTStatusPill);
    canvas.shoot(QStringLiteral("pill-live"), pill(QStringLiteral("Live"), KTPalette::live(), false));
    canvas.shoot(QStringLiteral("pill-attention"), pill(QStringLiteral("Attention"), KTPalette::warning(), true));
    canvas.shoot(QStringLiteral("pill-disconnected"), pill(QStringLiteral("Disconnected"), KTPalette::danger(), false));
    // Configured with an empty text, to check the pill without a label.
    canvas.shoot(QStringLiteral("pill-empty-text"), pill(QString(), KTPalette::live(), false));
    canvas.shoot(QStringLiteral("pill-accented"), pill(QStringLiteral("\u00C9cran \u00C5 jour"), KTPalette::live(), false));
    canvas.endSheet();

    auto* tile = new KTStatTile(QStringLiteral("Messages"), QStringLiteral("128 / s"));
    // Fixes the width at 160 and keeps the height from the size hint, because a size must be given
    // in full for shoot to use it.
    canvas.shoot(QStringLiteral("stat-tile"), tile, QSize(160, tile->sizeHint().height()));
    auto* statRow = new KTStatRow(QStringLiteral("Port"), QStringLiteral("Velmora Rezerud Output"));
    canvas.shoot(QStringLiteral("stat-row"), statRow, QSize(360, statRow->sizeHint().height()));

    canvas.beginSheet(QStringLiteral("transport-icons"), 3);
    // Each of the 3 kinds is shot 3 ways, so the 3-column sheet puts one kind on each row.
    for (auto [name, kind] : {std::pair{"bluetooth", KTTransportIconView::Kind::bluetooth},
                              std::pair{"bluetooth-off", KTTransportIconView::Kind::bluetoothOff},
                              std::pair{"usb", KTTransportIconView::Kind::usb}}) {
        canvas.shoot(QStringLiteral("transport-icon-%1").arg(QString::fromLatin1(name)), new KTTransportIconView(kind));
        auto* large = new KTTransportIconView(kind);
        large->setTint(KTPalette::scanAccent());
        canvas.shoot(QStringLiteral("transport-icon-%1-48px-scan-tint").arg(QString::fromLatin1(name)), large, QSize(48, 48));
        auto* wide = new KTTransportIconView(kind);
        // A box that is not square shows how the icon is placed when width and height differ.
        canvas.shoot(QStringLiteral("transport-icon-%1-not-square-64x32").arg(QString::fromLatin1(name)), wide, QSize(64, 32));
    }

    canvas.endSheet();

    auto* vignette = new KTVignetteView;
    canvas.shoot(QStringLiteral("vignette-normal"), vignette, QSize(880, 460));
    auto* danger = new KTVignetteView;
    danger->setIsDanger(true);
    canvas.shoot(QStringLiteral("vignette-danger"), danger, QSize(880, 460));
    // Only 40 px tall, to check the vignette on a shallow view.
    canvas.shoot(QStringLiteral("vignette-shallow-880x40"), new KTVignetteView, QSize(880, 40));
}

void shootButtons(GalleryCanvas& canvas)
{
    // One row per button style; each style is shot at rest, hovered, pressed and disabled.
    const struct {
        const char* name;
        KTButton::Style style;
        const char* title;
    } styles[] = {
        {"outlined-warning", KTButton::Style::outlined{KTPalette::warning()}, "Turn On Bluetooth"},
        {"plain-text-scan-accent", KTButton::Style::plainText{KTPalette::scanAccent()}, "Copy log"},
        {"neutral", KTButton::Style::neutral{}, "Cancel Scan"},
        {"primary", KTButton::Style::primary{}, "Try Again"},
        {"destructive-hover", KTButton::Style::destructiveHover{}, "Disconnect"},
    };
    // 5 styles with 4 states each give 20 shots, one style per row at 4 columns.
    canvas.beginSheet(QStringLiteral("buttons"), 4);
    for (const auto& s : styles) {
        const QString base = QStringLiteral("button-%1-").arg(QString::fromLatin1(s.name));
        const QString title = QString::fromLatin1(s.title);
        canvas.shoot(base + QStringLiteral("rest"), button(title, s.style));
        KTButton* hovered = button(title, s.style);
        // Hover and press are sent in prepare, because they need the canvas to be shown.
        canvas.shoot(base + QStringLiteral("hover"), hovered, {}, [hovered] { GalleryInput::hover(hovered); });
        KTButton* pressed = button(title, s.style);
        canvas.shoot(base + QStringLiteral("pressed"), pressed, {}, [pressed] { GalleryInput::press(pressed); });
        KTButton* disabled = button(title, s.style);
        // The disabled state is set beforehand, so this shot needs no prepare step.
        disabled->setEnabled(false);
        canvas.shoot(base + QStringLiteral("disabled"), disabled);
    }
    canvas.endSheet();
    // Width fixed at 360 px; the height is taken from the size hint of a second neutral button
    // with an empty title.
    canvas.shoot(QStringLiteral("button-neutral-full-width"), button(QStringLiteral("Cancel Scan"), KTButton::Style::neutral{}),
                 QSize(360, button(QString(), KTButton::Style::neutral{})->sizeHint().height()));

    canvas.beginSheet(QStringLiteral("icon-buttons"), 4);
    // 3 glyphs with 4 states each give 12 shots, one glyph per row.
    for (auto [name, glyph] : {std::pair{"log", KTIconButton::Glyph::log}, std::pair{"info", KTIconButton::Glyph::info},
                               std::pair{"send", KTIconButton::Glyph::send}}) {
        const QString base = QStringLiteral("icon-button-%1-").arg(QString::fromLatin1(name));
        canvas.shoot(base + QStringLiteral("rest"), new KTIconButton(glyph));
        auto* hovered = new KTIconButton(glyph);
        canvas.shoot(base + QStringLiteral("hover"), hovered, {}, [hovered] { GalleryInput::hover(hovered); });
        auto* accented = new KTIconButton(glyph);
        // The danger accent is set before the shot; the hovered variant below adds hover on top of
        // the same accent.
        accented->setAccent(KTPalette::danger());
        canvas.shoot(base + QStringLiteral("danger-accent"), accented);
        auto* accentedHover = new KTIconButton(glyph);
        accentedHover->setAccent(KTPalette::danger());
        canvas.shoot(base + QStringLiteral("danger-accent-hover"), accentedHover, {}, [accentedHover] { GalleryInput::hover(accentedHover); });
    }
    canvas.endSheet();
}

void shootRows(GalleryCanvas& canvas)
{
    // Rows are wide, so this sheet uses 2 columns.
    canvas.beginSheet(QStringLiteral("rows"), 2);
    canvas.shoot(QStringLiteral("device-row-primary"), new KTDeviceRow(QStringLiteral("Anna's iPad"), QStringLiteral("Velmora · iPadOS 17.2"), true),
                 QSize(360, 55));
    canvas.shoot(QStringLiteral("device-row-neutral"), new KTDeviceRow(QStringLiteral("Studio iPhone"), QStringLiteral("Pellotune"), false),
                 QSize(360, 55));
    canvas.shoot(QStringLiteral("device-row-accented"),
                 new KTDeviceRow(QStringLiteral("\u00C5sa's iPad"), QStringLiteral("\u00C9lodie \u00B7 iPadOS 17.2"), false), QSize(360, 55));
    // An empty subtitle, to check the row with only a name.
    canvas.shoot(QStringLiteral("device-row-no-subtitle"), new KTDeviceRow(QStringLiteral("Unnamed device"), QString(), false), QSize(360, 55));
    canvas.shoot(QStringLiteral("device-row-long-name"),
                 new KTDeviceRow(QStringLiteral("A device with a very long name that cannot fit in the row at all"),
                                 QStringLiteral("And a subtitle that is also far too long for the room it has"), true),
                 QSize(360, 55));

    // Client rows keep their own size-hint height at a fixed 360 px width.
    auto* idleClient = new KTClientRow(QStringLiteral("Anna's iPad"), QStringLiteral("Velmora 3.2 · iPadOS 17.2"), KTPalette::bluetoothAccent());
    canvas.shoot(QStringLiteral("client-row-bluetooth-idle"), idleClient, QSize(360, idleClient->sizeHint().height()));
    auto* sending = new KTClientRow(QStringLiteral("Anna's iPad"), QStringLiteral("Velmora 3.2 · iPadOS 17.2"), KTPalette::bluetoothAccent());
    // The same row as the idle one, with only transmitting switched on.
    sending->setIsTransmitting(true);
    canvas.shoot(QStringLiteral("client-row-bluetooth-transmitting"), sending, QSize(360, sending->sizeHint().height()));
    auto* accented = new KTClientRow(QStringLiteral("Zo\u00E9's \u00C9CRAN"), QStringLiteral("\u00C5 Velmora 3.2"), KTPalette::usbAccent());
    canvas.shoot(QStringLiteral("client-row-accented"), accented, QSize(360, accented->sizeHint().height()));
    auto* usbSending = new KTClientRow(QStringLiteral("Studio iPhone"), QStringLiteral("Pellotune 1.4 · iOS 17.1"), KTPalette::usbAccent());
    usbSending->setIsTransmitting(true);
    canvas.shoot(QStringLiteral("client-row-usb-transmitting"), usbSending, QSize(360, usbSending->sizeHint().height()));

    canvas.shoot(QStringLiteral("diagnostic-row-short"), new KTDiagnosticRow(QStringLiteral("BlueZ 7: remote host closed")), QSize(360, 33));
    canvas.shoot(QStringLiteral("diagnostic-row-long"),
                 new KTDiagnosticRow(QStringLiteral("org.bluez.Error.Failed: le-connection-abort-by-local (timeout after 8.0 s, "
                                                    "attempt 3 of 3, adapter hci0)")),
                 QSize(360, 33));
    auto* copied = new KTDiagnosticRow(QStringLiteral("BlueZ 7: remote host closed"));
    // The scheduler ignores every call, so nothing the row hands to it ever runs during the shot.
    copied->setScheduler([](auto, auto, auto) {});
    // Copying runs in prepare, so the shot shows the row as it looks after a copy.
    canvas.shoot(QStringLiteral("diagnostic-row-copied"), copied, QSize(360, 33), [copied] { copied->copyDiagnostic(); });

    canvas.endSheet();

    canvas.beginSheet(QStringLiteral("scan-cta"), 3);
    canvas.shoot(QStringLiteral("scan-cta-rest"), new KTScanCTAView, QSize(360, 150));
    auto* hovered = new KTScanCTAView;
    canvas.shoot(QStringLiteral("scan-cta-hover"), hovered, QSize(360, 150), [hovered] { GalleryInput::hover(hovered); });
    // A narrower, taller box, to see how the call-to-action lays out at 200 px.
    canvas.shoot(QStringLiteral("scan-cta-narrow"), new KTScanCTAView, QSize(200, 170));
    canvas.endSheet();
}

void shootMeters(GalleryCanvas& canvas)
{
    canvas.beginSheet(QStringLiteral("meters"), 2);
    // The progress bar is only 3 px tall.
    canvas.shoot(QStringLiteral("scan-progress-not-started"), new KTScanProgressView, QSize(360, 3));
    // Five fixed times from 0 to 1599 ms.
    for (int ms : {0, 400, 800, 1200, 1599}) {
        auto* progress = new KTScanProgressView;
        progress->setWantsAnimation(true);
        // The time is zero-padded to four digits (400 becomes "0400"), so the file names sort in
        // time order.
        canvas.shoot(QStringLiteral("scan-progress-at-%1ms").arg(ms, 4, 10, QLatin1Char('0')), progress, QSize(360, 3), [progress, ms] {
            // The animation is started first and then moved to a fixed time, so each shot shows a
            // known point of the slide.
            progress->startAnimation();
            progress->slideAnimation()->setCurrentTime(ms);
        });
    }

    // Each meter gets a level and a number of ticks; 0.4 after 3 ticks and after 30 ticks show the
    // bars partway and after they have settled.
    const struct {
        const char* name;
        double level;
        int ticks;
    } meters[] = {{"level-0", 0, 0}, {"level-0.4-after-3-ticks", 0.4, 3}, {"level-0.4-settled", 0.4, 30}, {"level-1-settled", 1, 30}};
    for (const auto& m : meters) {
        auto* meter = new KTLevelMeterView;
        // A random source that always returns 1.0 makes the bars the same on every run.
        meter->setRandomSource([] { return 1.0; });
        meter->setLevel(m.level);
        // Ticks are called directly before the shot, with no timer running.
        for (int i = 0; i < m.ticks; ++i)
            meter->tick();
        canvas.shoot(QStringLiteral("level-meter-%1").arg(QString::fromLatin1(m.name)), meter);
    }

    canvas.endSheet();

    // One column, so each strip fills its own row.
    canvas.beginSheet(QStringLiteral("destination-strips"), 1);
    const struct {
        const char* name;
        KTDestinationStripView::Mode mode;
    } strips[] = {
        {"idle", KTDestinationStripView::Mode::idle{QStringLiteral("Velmora Rezerud")}},
        {"transmitting-10-per-s", KTDestinationStripView::Mode::transmitting{QStringLiteral("Velmora Rezerud"), 10}},
        {"transmitting-400-per-s", KTDestinationStripView::Mode::transmitting{QStringLiteral("Velmora Rezerud"), 400}},
        {"open-not-transmitting", KTDestinationStripView::Mode::openNotTransmitting{QStringLiteral("Velmora Rezerud"), QStringLiteral("not shown")}},
        {"long-port-name", KTDestinationStripView::Mode::idle{QStringLiteral("Velmora Rezerud Output on a JACK server with a very long client name")}},
    };
    for (const auto& s : strips) {
        auto* strip = new KTDestinationStripView;
        // The strip's meter also gets the fixed 1.0 source, for the same reason as the meters
        // above.
        strip->meter()->setRandomSource([] { return 1.0; });
        strip->apply(s.mode);
        // Ticks at most 30 times, stopping as soon as the meter no longer reports itself running,
        // so a mode that stops the meter gets no further ticks.
        for (int i = 0; i < 30 && strip->meter()->isRunning(); ++i)
            strip->meter()->tick();
        canvas.shoot(QStringLiteral("destination-strip-%1").arg(QString::fromLatin1(s.name)), strip, QSize(560, 62));
    }
    canvas.endSheet();
}
