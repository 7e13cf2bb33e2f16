/*
 * Receives MIDI through RtMidi's JACK backend, for tests that read what the framework sends. The
 * constructor makes the JACK client; if that fails, `in` stays null and error_ holds RtMidi's
 * message, and every later method checks `in`. connectTo then opens an input wired to an existing
 * output port found by name, or listen publishes a virtual input that others write to. Bytes
 * arrive on JACK's thread, which records the arrival count and time and queues the append to
 * messages_ onto the object's thread. So messages_ only grows while that thread processes events.
 */
#include "MidiReader.h"

#include "TestSupport.h"

#include <rtmidi/RtMidi.h>

namespace velmora::test {

struct MidiReader::Input {
    std::unique_ptr<RtMidiIn> in;
};

namespace {

// With this callback set, RtMidi passes its later errors here instead of throwing them, and they
// are dropped.
void ignoreError(RtMidiError::Type, const std::string&, void*)
{
}

}  // namespace

MidiReader::MidiReader(const QString& clientName) : input_(std::make_unique<Input>()), clientName_(clientName)
{
    try {
        // RtMidiIn's constructor throws RtMidiError when the JACK client cannot be made.
        input_->in = std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, clientName.toStdString());
        input_->in->setErrorCallback(ignoreError, nullptr);
    } catch (const RtMidiError& error) {
        error_ = QString::fromStdString(error.getMessage());
        input_->in.reset();
        return;
    }
    // JACK's process thread calls this: copy the bytes and let the main thread keep them.
    input_->in->setCallback(
        [](double, std::vector<unsigned char>* message, void* reader) {
            auto* self = static_cast<MidiReader*>(reader);
            // The time is stored before the count's release increment, so a reader that loads the
            // count with acquire also sees this time.
            self->lastArrival_.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
            self->arrivals_.fetch_add(1, std::memory_order_release);
            // The vector is RtMidi's and only lives for this call, so its bytes are copied before
            // they are queued.
            QByteArray bytes(reinterpret_cast<const char*>(message->data()), static_cast<qsizetype>(message->size()));
            // Queued onto the object's thread, so messages_ is only ever touched there.
            QMetaObject::invokeMethod(
                self, [self, bytes] { self->messages_.append(bytes); }, Qt::QueuedConnection);
        },
        this);
}

MidiReader::~MidiReader()
{
    // No callback may run once the object starts going away.
    if (input_->in) {
        // The callback is cancelled first, so JACK cannot call in while the port closes.
        input_->in->cancelCallback();
        input_->in->closePort();
    }
}

QStringList MidiReader::outputPorts() const
{
    QStringList ports;
    if (!input_->in)
        return ports;
    // These are the ports RtMidiIn can read from. Its index in this list is what openPort takes,
    // so connectTo looks the name up here.
    const unsigned int count = input_->in->getPortCount();
    for (unsigned int i = 0; i < count; ++i)
        ports.append(QString::fromStdString(input_->in->getPortName(i)));
    return ports;
}

bool MidiReader::connectTo(const QString& portName)
{
    if (!input_->in)
        return false;
    const QStringList ports = outputPorts();
    const qsizetype index = ports.indexOf(portName);
    if (index < 0) {
        error_ = QStringLiteral("no output port \"%1\" among: %2").arg(portName, ports.join(QStringLiteral(", ")));
        return false;
    }
    // The input is named "in" within this client; true means the port was found and opened.
    input_->in->openPort(static_cast<unsigned int>(index), "in");
    return true;
}

QString MidiReader::listen()
{
    if (!input_->in)
        return QString();
    input_->in->openVirtualPort("in");
    // JACK names a port as client:port, which is the name other programs connect to.
    return clientName_ + QStringLiteral(":in");
}

bool MidiReader::waitForMessages(qsizetype count, int timeoutMs)
{
    // Counts messages already appended on this thread, not arrivals; a count of 0 is met at once.
    return waitUntil([&] { return messages_.size() >= count; }, timeoutMs);
}

}  // namespace velmora::test
