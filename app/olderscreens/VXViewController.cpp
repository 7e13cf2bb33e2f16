/*
 * Applies the skin when a view loads. The walk goes down the view tree one level of direct
 * children at a time, styling text fields and buttons and going into every other widget.
 */
#include "VXViewController.h"

#include "VXButton.h"
#include "VXSkinConfiguration.h"
#include "VXTextField.h"

void VXViewController::viewDidLoad()
{
    VXBaseViewController::viewDidLoad();
    skinSubviews();
}

void VXViewController::skinSubviews()
{
    skinSubviews(view());
}

void VXViewController::skinSubviews(QWidget* view)
{
    if (!view)
        return;
    // Only direct children are read, and the recursion supplies the depth, which is what lets it
    // stop at text fields and buttons.
    const QList<QWidget*> subviews = view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* subview : subviews) {
        // Child windows such as dialogs parented here are left alone, and so is everything inside
        // them.
        if (subview->isWindow())
            continue;
        if (auto* field = qobject_cast<VXTextField*>(subview))
            VXSkinConfiguration::setAttributesForTextField(field);
        else if (auto* button = qobject_cast<VXButton*>(subview))
            VXSkinConfiguration::configureButton(button);
        else
            skinSubviews(subview);
    }
}
