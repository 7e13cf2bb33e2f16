#pragma once
// One USB client's card: its connection light (lit while it transmits), its name, system version
// and product version, and a drop target for files. Dropped files of a kind the client accepts are
// read, gzip-compressed and sent to the device over the USB link, in order; the first file that
// cannot be read (or compressed) is reported in an alert and ends the drop.
//
// Two interfaces: "VXUSBConnectedContainerSingleViewController" (the card alone fills the USB
// panel) and "VXUSBConnectedContainerMultiViewController" (a narrow card, one of several).

#include "VXTextField.h"
#include "VXConnectedScreenView.h"
#include "VXConnectedScreenViewController.h"
#include "VXOlderScreenLinks.h"

#include <QPointer>


class VXUSBConnectedContainerViewController : public VXConnectedScreenViewController, public VXConnectedViewDelegate {
public:
    static constexpr const char* kSingleNibName = "VXUSBConnectedContainerSingleViewController";
    static constexpr const char* kMultiNibName = "VXUSBConnectedContainerMultiViewController";

    VXUSBConnectedContainerViewController(const QString& nibName, VXOlderScreenLinks links);

    void viewDidLoad() override;
    void updateConnectionName() override;

    void didChangeDragState(VXConnectedScreenView* view, bool isReceivingDrag) override;
    void didReceiveURLS(VXConnectedScreenView* view, const QList<QUrl>& urls) override;

    QWidget* dragView() const { return dragView_; }
    VXTextField* connectionNameTextField() const { return connectionNameTextField_; }
    VXTextField* additionalDataTextField() const { return additionalDataTextField_; }
    VXTextField* ktVersionTextField() const { return ktVersionTextField_; }

protected:
    QWidget* loadView() override;

private:
    bool isSingleLayout() const;
    // The alert for a file that could not be sent.
    static void reportSendError(const QString& description);

    VXOlderScreenLinks links_;
    QPointer<QWidget> dragView_;
    QPointer<VXTextField> connectionNameTextField_;
    QPointer<VXTextField> additionalDataTextField_;
    QPointer<VXTextField> ktVersionTextField_;
};
