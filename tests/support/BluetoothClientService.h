#pragma once
// The client app's Bluetooth LE service as tests lay it out and look for it: the service and its
// out, in and realtime characteristics, as upper-case text and as UUIDs. Written out here, apart
// from the code under test, so a wrong constant there shows.

#include <QString>
#include <QUuid>

namespace velmora::test {

inline const QString kServiceText = QStringLiteral("293E27BA-4906-48DA-9D70-696E1C95BEBC");
inline const QString kOutText = QStringLiteral("0224514F-F649-4565-B7BD-F275118EE573");
inline const QString kInText = QStringLiteral("7CC1EABF-FDAC-4AB3-8EC1-F5268E031202");
inline const QString kRealtimeText = QStringLiteral("EE9E5C10-2C2C-4A99-9275-EF55730A67F4");
inline const QUuid kService{kServiceText};
inline const QUuid kOut{kOutText};
inline const QUuid kIn{kInText};
inline const QUuid kRealtime{kRealtimeText};

}  // namespace velmora::test
