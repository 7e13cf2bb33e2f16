#pragma once
// The alert shown when a client speaks a newer API than this side: the same for both transports
// and both places that refuse such a client (the Bluetooth LE handshake and the hub's check).

#include "KTAlertPresenter.h"

class KTUpdateRequiredAlert {
public:
    KTUpdateRequiredAlert() = delete;

    // "Update required.", the text that says where a new version is found, one "OK" button; texts
    // from the string table.
    static KTAlert alert();
    // Hands the alert to KTAlertPresenter and returns at once. While it is open on that presenter
    // no second one is shown: a client describing itself again and again gets one alert.
    static void present();
};
