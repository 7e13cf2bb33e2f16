#pragma once
// Why a device channel failed to connect, failed a send or ended.

#include "VelmoraCoreMacExport.h"

#include <QString>

struct VELMORA_EXPORT KTDeviceChannelError {
    enum class Domain {
        UsbMux,   // the usbmuxd service; code 3 is its "connection refused" (nothing listens on the port)
        Socket,   // the stream itself (TCP or the usbmuxd stream); code is the Qt socket error
        Frame,    // the peer broke the frame format
        Closed,   // the channel was closed or not connected
    };

    static constexpr int kUsbMuxConnectionRefused = 3;

    Domain domain = Domain::Socket;
    int code = 0;
    QString message;

    bool isUsbMuxRefusal() const { return domain == Domain::UsbMux && code == kUsbMuxConnectionRefused; }
    // For log lines: "<domain> error <code>: <message>".
    QString description() const;
};
