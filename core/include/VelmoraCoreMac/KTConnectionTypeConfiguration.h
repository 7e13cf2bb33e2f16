#pragma once
// The options handed to the MIDI engine. Of these only productToSendOut is read: it names the MIDI
// client and is the base of the endpoint names. The switches are kept for callers that set them.
//
// A shared record: make it with std::make_shared, so that setAsCurrent() can keep it.

#include "VelmoraCoreMacExport.h"

#include <QString>

#include <memory>

class VELMORA_EXPORT KTConnectionTypeConfiguration : public std::enable_shared_from_this<KTConnectionTypeConfiguration> {
public:
    KTConnectionTypeConfiguration() = default;

    // A configuration with every switch on and no product name.
    static std::shared_ptr<KTConnectionTypeConfiguration> defaultConfiguration();

    // This configuration becomes the current one, replacing the one before.
    void setAsCurrent();
    // The configuration last made current, or null.
    static std::shared_ptr<KTConnectionTypeConfiguration> currentConfiguration();

    bool usbEnabled() const { return usbEnabled_; }
    void setUsbEnabled(bool enabled) { usbEnabled_ = enabled; }
    bool btEnabled() const { return btEnabled_; }
    void setBtEnabled(bool enabled) { btEnabled_ = enabled; }
    bool midiEnabled() const { return midiEnabled_; }
    void setMidiEnabled(bool enabled) { midiEnabled_ = enabled; }
    bool vmEnabled() const { return vmEnabled_; }
    void setVmEnabled(bool enabled) { vmEnabled_ = enabled; }
    bool audiobusEnabled() const { return audiobusEnabled_; }
    void setAudiobusEnabled(bool enabled) { audiobusEnabled_ = enabled; }
    bool loggerEnabled() const { return loggerEnabled_; }
    void setLoggerEnabled(bool enabled) { loggerEnabled_ = enabled; }
    QString productToSendOut() const { return productToSendOut_; }
    void setProductToSendOut(const QString& product) { productToSendOut_ = product; }

private:
    bool usbEnabled_ = false;
    bool btEnabled_ = false;
    bool midiEnabled_ = false;
    bool vmEnabled_ = false;
    bool audiobusEnabled_ = false;
    bool loggerEnabled_ = false;
    QString productToSendOut_;
};
