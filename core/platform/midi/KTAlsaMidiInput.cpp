/*
 * Opens a MIDI input on the ALSA sequencer through RtMidi, giving null and a reason on failure.
 * open() builds the object, routes RtMidi's errors into an Errors record and each incoming message
 * into the receive queue, then opens a virtual port or the listed source whose display name
 * matches. Failures while opening arrive through the error callback, not as exceptions, so they
 * are checked only after the open call. The destructor closes the port, so no callback reaches the
 * queue or the Errors record after they go.
 */
#include "KTAlsaMidiInput.h"

#include <QRegularExpression>

#include <rtmidi/RtMidi.h>

#include <string>

struct KTAlsaMidiInput::Errors {
    bool failed = false;
    std::string text;
};

namespace {

// RtMidi reports errors through this, on the thread of the failing call, before the call returns.
void collectError(RtMidiError::Type type, const std::string& text, void* errors)
{
    // Debug warnings are ignored, so only real errors mark the open as failed.
    if (type == RtMidiError::DEBUG_WARNING)
        return;
    auto* sink = static_cast<KTAlsaMidiInput::Errors*>(errors);
    sink->failed = true;
    sink->text = text;
}

}  // namespace

KTAlsaMidiInput::KTAlsaMidiInput(const QString& portName, std::int32_t uniqueID, KTMIDIReceiver receiver)
    : portName_(portName), uniqueID_(uniqueID), queue_(portName, std::move(receiver)), errors_(std::make_unique<Errors>())
{
}

std::unique_ptr<KTAlsaMidiInput> KTAlsaMidiInput::open(const QString& clientName, const QString& portName,
                                                       const QString& sourceDisplayName, std::int32_t uniqueID,
                                                       KTMIDIReceiver receiver, QString* why)
{
    // Constructed with new because the constructor is private.
    std::unique_ptr<KTAlsaMidiInput> input(new KTAlsaMidiInput(portName, uniqueID, std::move(receiver)));
    try {
        input->in_ = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, clientName.toStdString());
    } catch (const RtMidiError& error) {
        *why = QString::fromStdString(error.getMessage());
        return nullptr;
    }
    input->in_->setErrorCallback(collectError, input->errors_.get());
    input->in_->ignoreTypes(true, false, false);
    input->in_->setCallback(
        [](double, std::vector<unsigned char>* message, void* queue) {
            // Runs on RtMidi's input thread. Each message is stamped with the current reference
            // time as it is pushed.
            static_cast<KTMIDIReceiveQueue*>(queue)->push({message->data(), message->size()},
                                                          KTMIDIEvent::referenceDateNow());
        },
        &input->queue_);

    if (sourceDisplayName.isEmpty()) {
        input->in_->openVirtualPort(portName.toStdString());
    } else {
        // Ports are opened by index; the list can change between listing and opening, so the index
        // is looked up by name right here.
        const unsigned int count = input->in_->getPortCount();
        // count means "not found". The loop stops at the first port whose display name matches.
        unsigned int index = count;
        for (unsigned int i = 0; i < count && index == count; ++i) {
            if (displayName(input->in_->getPortName(i)) == sourceDisplayName)
                index = i;
        }
        if (index == count) {
            *why = QStringLiteral("the ALSA sequencer no longer lists \"%1\"").arg(sourceDisplayName);
            return nullptr;
        }
        input->in_->openPort(index, portName.toStdString());
    }
    // Returning null here destroys the input, and its destructor closes the port.
    if (input->errors_->failed) {
        *why = QString::fromStdString(input->errors_->text);
        return nullptr;
    }
    return input;
}

QString KTAlsaMidiInput::displayName(const std::string& rtMidiPortName)
{
    static const QRegularExpression numbers(QStringLiteral(" \\d+:\\d+$"));
    // Strips the trailing " client:port" numbers. For example, "X:Y 130:0" becomes "X:Y".
    return QString::fromStdString(rtMidiPortName).remove(numbers);
}

KTAlsaMidiInput::~KTAlsaMidiInput()
{
    // Closing joins RtMidi's input thread, so no callback runs once it returns.
    if (in_)
        in_->closePort();
}
