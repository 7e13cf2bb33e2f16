/*
 * Helpers that place the older screens' widgets in a vertical column with fixed margins, spacing
 * and colours. column opens with a stretch, each add function appends below it, and each screen
 * closes with its own stretch, so the content sits centred. fillHost installs an event filter on
 * the host that resizes the filled child to the host's rectangle whenever the host is resized.
 */
#include "VXScreenLayout.h"

#include "VXButton.h"
#include "VXProgressIndicator.h"
#include "VXTextField.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>

namespace {

class FillHostFilter : public QObject {
public:
    // The filter is parented to filled, so it is deleted together with it, and Qt then removes it
    // from the host's filters.
    FillHostFilter(QWidget* host, QWidget* filled) : QObject(filled), filled_(filled) { host->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Acts only while filled still exists and is still the watched widget's child. Returning
        // false lets the host handle its resize as usual.
        if (event->type() == QEvent::Resize && filled_ && filled_->parentWidget() == watched)
            filled_->setGeometry(static_cast<QWidget*>(watched)->rect());
        return false;
    }

private:
    QPointer<QWidget> filled_;
};

}  // namespace

namespace VXScreenLayout {

void fillHost(QWidget* host, QWidget* filled)
{
    if (host && filled)
        new FillHostFilter(host, filled);
}

QString localized(const char* text)
{
    // The English text is the lookup key in a fixed context; with no translation loaded, it comes
    // back unchanged.
    return QCoreApplication::translate("Velmora", text);
}

QVBoxLayout* column(QWidget* root)
{
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(18, 14, 18, 14);
    layout->setSpacing(10);
    // This leading stretch pairs with the trailing one that each screen adds, which centres the
    // content vertically.
    layout->addStretch(1);
    return layout;
}

VXTextField* addText(QVBoxLayout* column, const QString& text, double pointSize, Qt::Alignment alignment)
{
    auto* field = new VXTextField(text, pointSize, alignment);
    field->setTextColor(QColor(0xd8, 0xdc, 0xe2));
    column->addWidget(field);
    return field;
}

VXButton* addButton(QVBoxLayout* column, const QString& title)
{
    auto* button = new VXButton(title, kButtonSize, kButtonTextSize);
    column->addWidget(button, 0, Qt::AlignHCenter);
    return button;
}

QList<VXButton*> addButtonRow(QVBoxLayout* column, const QStringList& titles)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addStretch(1);
    QList<VXButton*> buttons;
    for (const QString& title : titles) {
        buttons << new VXButton(title, kButtonSize, kButtonTextSize);
        row->addWidget(buttons.last());
    }
    row->addStretch(1);
    column->addLayout(row);
    return buttons;
}

VXProgressIndicator* addProgressBar(QVBoxLayout* column)
{
    auto* bar = new VXProgressIndicator;
    bar->setFixedWidth(200);
    column->addWidget(bar, 0, Qt::AlignHCenter);
    return bar;
}

}  // namespace VXScreenLayout
