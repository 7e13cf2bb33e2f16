#pragma once
// The USB side with no client connected: what to do to connect one.

#include "VXViewController.h"

class VXUSBNotConnectedViewController : public VXViewController {
public:
    VXUSBNotConnectedViewController();

protected:
    QWidget* loadView() override;
};
