#pragma once
// The USB side when a client could not be served: the client's error message.

#include "VXTextField.h"
#include "VXViewController.h"

#include <QPointer>

#include <memory>

class VXUSBClient;

class VXUSBErrorStateViewController : public VXViewController {
public:
    VXUSBErrorStateViewController();

    void viewDidLoad() override;

    const std::shared_ptr<VXUSBClient>& client() const { return client_; }
    // Stores the client, then updateMessage().
    void setClient(const std::shared_ptr<VXUSBClient>& client);
    // The client's error message (empty without one), then the view is skinned again.
    void updateMessage();

    VXTextField* errorMessageTextField() const { return errorMessageTextField_; }

protected:
    QWidget* loadView() override;

private:
    std::shared_ptr<VXUSBClient> client_;
    QPointer<VXTextField> errorMessageTextField_;
};
