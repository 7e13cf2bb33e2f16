#pragma once
// A controller whose view is skinned when it loads: every text field and button in it, at any
// depth, gets the skin's text and bezel (VXSkinConfiguration).

#include "VXBaseViewController.h"

class VXViewController : public VXBaseViewController {
public:
    using VXBaseViewController::VXBaseViewController;

    void viewDidLoad() override;

    // Skins this controller's view.
    void skinSubviews();
    // Skins the subviews of any view, in order: a text field gets the skin's text, else a button
    // its bezel, else its own subviews are skinned. Text fields and buttons are not looked into.
    static void skinSubviews(QWidget* view);
};
