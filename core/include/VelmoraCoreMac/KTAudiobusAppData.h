#pragma once
// Settings for the Audiobus inter-app audio and MIDI platform, accepted by the MIDI engine's full
// mode and kept there; nothing on Linux reads them.

#include "VelmoraCoreMacExport.h"

#include <QString>

#include <cstdint>

class VELMORA_EXPORT KTAudiobusAppData {
public:
    QString audiobusAPIKey() const { return audiobusAPIKey_; }
    void setAudiobusAPIKey(const QString& key) { audiobusAPIKey_ = key; }
    QString midiSenderName() const { return midiSenderName_; }
    void setMidiSenderName(const QString& name) { midiSenderName_ = name; }
    QString audioSenderName() const { return audioSenderName_; }
    void setAudioSenderName(const QString& name) { audioSenderName_ = name; }
    std::uint32_t audioSenderManufacturer() const { return audioSenderManufacturer_; }
    void setAudioSenderManufacturer(std::uint32_t manufacturer) { audioSenderManufacturer_ = manufacturer; }

private:
    QString audiobusAPIKey_;
    QString midiSenderName_;
    QString audioSenderName_;
    std::uint32_t audioSenderManufacturer_ = 0;
};
