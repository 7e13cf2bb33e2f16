/*
 * Shows a connection light as two stacked image views filling the widget. The lower view shows off
 * or on, and the upper view, holding the transmitting image, is shown over it only while
 * transmitting. setupImages loads the images for the light type. setupImageAccordingToState
 * applies the state, and does nothing when the state equals the one last applied.
 */
#include "VXOnOffLightView.h"

#include "VXImageAssets.h"
#include "VXImageView.h"

#include <array>

namespace {

struct LightImages {
    const char* on;
    const char* transmitting;
};

// Indexed by light type, so the order must match the types listed in the header.
constexpr std::array<LightImages, 4> kLightImages{{
    {"CentralMidiLightOn", "CentralMidiLightTransmitting"},
    {"Connection On BT", "Connection On BT Transmit"},
    {"Connection on USB", "Connection on USB Transmit"},
    {"Connection on USB small", "Connection on USB Transmit small"},
}};

}  // namespace

VXOnOffLightView::VXOnOffLightView(QWidget* parent)
    : QWidget(parent), imageView_(new VXImageView(this)), transmittingImageView_(new VXImageView(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    imageView_->setGeometry(rect());
    transmittingImageView_->setGeometry(rect());
    transmittingImageView_->hide();
    setupImages();
    // lastSetState_ starts at kNothingShown, so this first call always applies the off state.
    setupImageAccordingToState();
}

void VXOnOffLightView::setLightType(std::int32_t type)
{
    lightType_ = type;
    setupImages();
}

void VXOnOffLightView::setState(std::int32_t state)
{
    state_ = state;
    setupImageAccordingToState();
}

void VXOnOffLightView::setOn(bool on)
{
    setState(on ? kStateOn : kStateOff);
}

void VXOnOffLightView::setTransmitting(bool transmitting)
{
    // An off light stays off; this only moves between states 1 and 2.
    if (state_ == kStateOff)
        return;
    setState(transmitting ? kStateTransmitting : kStateOn);
}

void VXOnOffLightView::setupImages()
{
    // The off image is the same for every type and is reloaded on each call.
    offImage_ = VXImageAssets::imageNamed(QStringLiteral("Conncetion Off"));
    // Other types keep the images they had.
    if (lightType_ >= 0 && lightType_ < static_cast<std::int32_t>(kLightImages.size())) {
        const LightImages& images = kLightImages[static_cast<std::size_t>(lightType_)];
        onImage_ = VXImageAssets::imageNamed(QString::fromLatin1(images.on));
        transmittingImage_ = VXImageAssets::imageNamed(QString::fromLatin1(images.transmitting));
    }
    // The on image in view stays until the next change of state.
    transmittingImageView_->setImage(transmittingImage_);
}

void VXOnOffLightView::setupImageAccordingToState()
{
    // Setting the same state twice does nothing, for example setOn(true) on a light that is
    // already on.
    if (lastSetState_ == state_)
        return;
    switch (state_) {
    case kStateOff:
        imageView_->setImage(offImage_);
        transmittingImageView_->hide();
        break;
    case kStateOn:
        imageView_->setImage(onImage_);
        transmittingImageView_->hide();
        break;
    // The lower view is left as it is, so going straight from off to transmitting shows the
    // transmitting image over the off image.
    case kStateTransmitting:
        transmittingImageView_->show();
        transmittingImageView_->raise();
        break;
    // Unknown states change no view but are still recorded as the last applied state.
    default:
        break;
    }
    lastSetState_ = state_;
}

void VXOnOffLightView::resizeEvent(QResizeEvent* event)
{
    imageView_->setGeometry(rect());
    transmittingImageView_->setGeometry(rect());
    QWidget::resizeEvent(event);
}
