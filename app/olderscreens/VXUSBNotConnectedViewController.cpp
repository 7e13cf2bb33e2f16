/*
 * Tells the user how to connect a USB client; the screen holds only fixed text.
 */
#include "VXUSBNotConnectedViewController.h"

#include "VXScreenLayout.h"

VXUSBNotConnectedViewController::VXUSBNotConnectedViewController()
    : VXViewController(QStringLiteral("VXUSBNotConnectedViewController"))
{
}

QWidget* VXUSBNotConnectedViewController::loadView()
{
    auto* root = new QWidget;
    QVBoxLayout* column = VXScreenLayout::column(root);
    // The heading is the only line that is not localized. The stretch below keeps the three lines
    // at the top.
    VXScreenLayout::addText(column, QStringLiteral("USB"), 20);
    VXScreenLayout::addText(column, VXScreenLayout::localized("Not connected"), VXScreenLayout::kTitleSize);
    VXScreenLayout::addText(column,
                            VXScreenLayout::localized("Connect your iPad or iPhone with a cable\nand open Velmora on it."),
                            VXScreenLayout::kBodySize);
    column->addStretch(1);
    return root;
}
