/*
 * Formats an error as domain name, code and message for logs; e.g. Frame code 3 message "x" gives
 * "frame error 3: x".
 */
#include "KTDeviceChannelError.h"

QString KTDeviceChannelError::description() const
{
    const char* name = "socket";
    switch (domain) {
    case Domain::UsbMux:
        name = "usbmuxd";
        break;
    case Domain::Socket:
        break;
    case Domain::Frame:
        name = "frame";
        break;
    case Domain::Closed:
        name = "channel";
        break;
    }
    return QStringLiteral("%1 error %2: %3").arg(QLatin1String(name)).arg(code).arg(message);
}
