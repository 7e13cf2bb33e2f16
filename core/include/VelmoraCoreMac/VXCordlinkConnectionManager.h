#pragma once
// The base of the cordlink connection managers: the delegate of their device channels. It decides
// which frames a channel takes (types 0 and 100 to 113; any other type closes the channel) and
// turns a client's description frame (100) into didConnectToDeviceID for its delegate.
//
// The delegate is held as a raw pointer, single; its owner clears it before going away.

#include "KTDeviceChannelDelegate.h"
#include "VelmoraCoreMacExport.h"

#include <QElapsedTimer>
#include <QObject>

class VXCordlinkConnectionManagerDelegate;

class VELMORA_EXPORT VXCordlinkConnectionManager : public QObject, public KTDeviceChannelDelegate {
    Q_OBJECT
public:
    ~VXCordlinkConnectionManager() override;

    VXCordlinkConnectionManagerDelegate* delegate() const { return delegate_; }
    void setDelegate(VXCordlinkConnectionManagerDelegate* delegate) { delegate_ = delegate; }

    bool shouldAcceptFrame(const std::shared_ptr<KTDeviceChannel>& channel, std::uint32_t type, std::uint32_t tag,
                           std::uint32_t payloadSize) override;
    // Handles the description frame; every other type is ignored here.
    void didReceiveFrame(const std::shared_ptr<KTDeviceChannel>& channel, std::uint32_t type, std::uint32_t tag,
                         std::span<const std::uint8_t> payload) override;
    void didEnd(const std::shared_ptr<KTDeviceChannel>& channel, const std::optional<KTDeviceChannelError>& error) override;

    static bool isKnownFrameType(std::uint32_t type);

protected:
    explicit VXCordlinkConnectionManager(QObject* parent = nullptr);

private:
    void didReceiveDescription(const std::shared_ptr<KTDeviceChannel>& channel, std::span<const std::uint8_t> payload);

    VXCordlinkConnectionManagerDelegate* delegate_ = nullptr;
    // A client can send bad descriptions in a loop: one warning a second at most.
    QElapsedTimer descriptionWarningTimer_;
    int suppressedDescriptionWarnings_ = 0;
};
