#pragma once
// A connection light: off, on, or transmitting (the transmitting image shown over the on image).
// The light type picks the image set; every type shares the off image.
//
//   type 0  "CentralMidiLightOn"        / "CentralMidiLightTransmitting"
//   type 1  "Connection On BT"          / "Connection On BT Transmit"
//   type 2  "Connection on USB"         / "Connection on USB Transmit"
//   type 3  "Connection on USB small"   / "Connection on USB Transmit small"

#include <QImage>
#include <QWidget>

#include <cstdint>

class VXImageView;

class VXOnOffLightView : public QWidget {
    Q_OBJECT

public:
    static constexpr std::int32_t kStateOff = 0;
    static constexpr std::int32_t kStateOn = 1;
    static constexpr std::int32_t kStateTransmitting = 2;
    // lastSetState before anything was shown.
    static constexpr std::int32_t kNothingShown = 1000;

    explicit VXOnOffLightView(QWidget* parent = nullptr);

    std::int32_t lightType() const { return lightType_; }
    void setLightType(std::int32_t type);
    std::int32_t state() const { return state_; }
    void setState(std::int32_t state);
    std::int32_t lastSetState() const { return lastSetState_; }
    // On (1) or off (0).
    void setOn(bool on);
    // Transmitting (2) or on (1); an off light ignores it.
    void setTransmitting(bool transmitting);

    void setupImages();
    void setupImageAccordingToState();

    VXImageView* imageView() const { return imageView_; }
    VXImageView* transmittingImageView() const { return transmittingImageView_; }
    QImage offImage() const { return offImage_; }
    QImage onImage() const { return onImage_; }
    QImage transmittingImage() const { return transmittingImage_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::int32_t lightType_ = 0;
    std::int32_t state_ = kStateOff;
    std::int32_t lastSetState_ = kNothingShown;
    VXImageView* imageView_;
    VXImageView* transmittingImageView_;
    QImage offImage_;
    QImage onImage_;
    QImage transmittingImage_;
};
