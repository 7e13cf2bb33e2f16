/*
 * Gives screen readers interfaces for the kit's self-drawn widgets through one factory installed
 * once. kitInterface tries the kit types in turn with qobject_cast. Buttons, labels, pills and
 * transport icons get leaf interfaces that report no children, and device and client rows get a
 * grouping interface that keeps its children. Names and descriptions are read live from the views'
 * titles and labels at query time, so a text change needs no new interface. Any other object gets
 * nullptr and keeps the interface Qt would give it otherwise.
 */
#include "KTAccessibility.h"

#include "KTButton.h"
#include "KTClientRow.h"
#include "KTDeviceRow.h"
#include "KTIconButton.h"
#include "KTLabel.h"
#include "KTScanCTAView.h"
#include "KTStatusPill.h"
#include "KTTransportIconView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QPointer>

#include <functional>

namespace {

// A view whose inner widgets are only its look (a title label, a card, a glyph): one accessible
// object with no children, named by the view.
class LeafAccessible : public QAccessibleWidget {
public:
    LeafAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    // Reporting no children hides the inner label, card and glyph widgets; the view's own name
    // stands for them.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        // A name or description the program set itself comes first.
        const QString own = QAccessibleWidget::text(t);
        if (!own.isEmpty())
            return own;
        // Only Name and Description get a fallback; every other text kind stays empty unless set
        // on the widget.
        if (t == QAccessible::Name)
            return name();
        if (t == QAccessible::Description)
            return description();
        return {};
    }

protected:
    virtual QString name() const = 0;
    virtual QString description() const { return {}; }
};

// A clickable view of the kit: "Press" does what a click inside it does.
class PressableAccessible : public LeafAccessible {
public:
    PressableAccessible(KTHoverView* view, std::function<QString()> name, std::function<QString()> description = {})
        : LeafAccessible(view, QAccessible::Button), name_(std::move(name)), description_(std::move(description))
    {
    }

    // Press is listed ahead of the base class's actions.
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString& action) override
    {
        if (action == pressAction()) {
            // The cast fails if the widget is no longer a KTHoverView; the press is then dropped
            // but still counts as handled.
            if (auto* view = qobject_cast<KTHoverView*>(widget()))
                view->activate();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

protected:
    QString name() const override { return name_(); }
    // The description is optional: with no callable given, it is empty.
    QString description() const override { return description_ ? description_() : QString(); }

private:
    std::function<QString()> name_;
    std::function<QString()> description_;
};

class TextAccessible : public LeafAccessible {
public:
    TextAccessible(QWidget* widget, const KTLabel* label) : LeafAccessible(widget, QAccessible::StaticText), label_(label) {}

protected:
    // label_ is a QPointer, so once the label is destroyed the name is empty instead of read from
    // a dead object.
    QString name() const override { return label_ ? label_->text() : QString(); }

private:
    QPointer<const KTLabel> label_;
};

class TransportIconAccessible : public LeafAccessible {
public:
    explicit TransportIconAccessible(KTTransportIconView* icon) : LeafAccessible(icon, QAccessible::Graphic) {}

protected:
    QString name() const override
    {
        // Built only from a KTTransportIconView, so the widget is always one.
        const auto* icon = static_cast<const KTTransportIconView*>(widget());
        //: Accessible name of a transport icon
        return icon->kind() == KTTransportIconView::Kind::usb ? QCoreApplication::translate("Velmora", "USB")
                                                               : QCoreApplication::translate("Velmora", "Wireless");
    }
};

// A row keeps its children (the Connect button among them); the group tells which device they belong to.
class RowAccessible : public QAccessibleWidget {
public:
    RowAccessible(QWidget* row, const KTLabel* name, const KTLabel* detail)
        : QAccessibleWidget(row, QAccessible::Grouping), name_(name), detail_(detail)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        const QString own = QAccessibleWidget::text(t);
        if (!own.isEmpty())
            return own;
        // The name label gives the group's name and the detail label its description; a destroyed
        // label gives nothing.
        if (t == QAccessible::Name && name_)
            return name_->text();
        if (t == QAccessible::Description && detail_)
            return detail_->text();
        return {};
    }

private:
    QPointer<const KTLabel> name_;
    QPointer<const KTLabel> detail_;
};

QAccessibleInterface* kitInterface(const QString&, QObject* object)
{
    // The first cast that succeeds decides the interface, so a type tested earlier wins over one
    // tested later.
    if (auto* button = qobject_cast<KTButton*>(object))
        return new PressableAccessible(button, [button] { return button->title(); });
    if (auto* iconButton = qobject_cast<KTIconButton*>(object))
        return new PressableAccessible(iconButton, [iconButton] { return iconButton->toolTip(); });
    if (auto* cta = qobject_cast<KTScanCTAView*>(object)) {
        return new PressableAccessible(
            cta, [cta] { return cta->titleLabel()->text(); }, [cta] { return cta->subtitleLabel()->text(); });
    }
    // A plain label is both the widget and its own text source.
    if (auto* label = qobject_cast<KTLabel*>(object))
        return new TextAccessible(label, label);
    // A pill is announced with its inner label's text.
    if (auto* pill = qobject_cast<KTStatusPill*>(object))
        return new TextAccessible(pill, pill->label());
    if (auto* icon = qobject_cast<KTTransportIconView*>(object))
        return new TransportIconAccessible(icon);
    if (auto* row = qobject_cast<KTDeviceRow*>(object))
        return new RowAccessible(row, row->nameLabel(), row->subtitleLabel());
    if (auto* row = qobject_cast<KTClientRow*>(object))
        return new RowAccessible(row, row->nameLabel(), row->metaLabel());
    // nullptr leaves the object to Qt's other factories and its default interfaces.
    return nullptr;
}

}  // namespace

namespace KTAccessibility {

void install()
{
    // The lambda runs only on the first call, so the many views that call install() register the
    // factory once.
    static const bool installed = [] {
        QAccessible::installFactory(kitInterface);
        return true;
    }();
    (void)installed;
}

}  // namespace KTAccessibility
