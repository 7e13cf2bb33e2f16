#include "KTRtMidiClient.h"

#include "KTJackMidiOutput.h"
#include "KTLog.h"

#include <QRandomGenerator>

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>

namespace {

constexpr const char* kAlsaSequencerDevice = "/dev/snd/seq";

// What RtMidi reported through its error callback during the last call. RtMidi calls the callback
// on the thread that made the failing call, before that call returns.
struct ErrorSink {
    bool failed = false;
    std::string text;
};

void collectRtMidiError(RtMidiError::Type type, const std::string& text, void* userData)
{
    if (type == RtMidiError::DEBUG_WARNING)
        return;
    auto* sink = static_cast<ErrorSink*>(userData);
    sink->failed = true;
    sink->text = text;
}

// Until an error callback is set, which RtMidi allows only after construction, it writes its
// warnings to std::cerr (and throws on errors). Construction runs under this guard, so those
// lines become the reason we log instead of stray stderr output. Main thread only.
class CerrCapture {
public:
    CerrCapture() : previous_(std::cerr.rdbuf(buffer_.rdbuf())) {}
    ~CerrCapture() { std::cerr.rdbuf(previous_); }
    CerrCapture(const CerrCapture&) = delete;
    CerrCapture& operator=(const CerrCapture&) = delete;
    QString text() const { return QString::fromStdString(buffer_.str()).simplified(); }

private:
    std::ostringstream buffer_;
    std::streambuf* previous_;
};

// libjack prints its own complaints (no server, a port buffer full, ...) on stderr; they belong
// in our log. Some come from JACK's process thread once per dropped event, so at most one line a
// second is written and the rest are counted.
void logJackMessage(const char* text)
{
    static std::atomic<std::int64_t> lastLineMs{std::numeric_limits<std::int64_t>::min() / 2};
    static std::atomic<std::uint64_t> suppressed{0};
    const std::int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count();
    std::int64_t last = lastLineMs.load(std::memory_order_relaxed);
    if (nowMs - last < 1000 || !lastLineMs.compare_exchange_strong(last, nowMs)) {
        suppressed.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const std::uint64_t skipped = suppressed.exchange(0, std::memory_order_relaxed);
    if (skipped > 0)
        qCDebug(lcMidi).nospace() << "JACK: " << text << " (and " << skipped << " more JACK messages)";
    else
        qCDebug(lcMidi).nospace() << "JACK: " << text;
}

void routeJackMessages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function(logJackMessage);
        jack_set_info_function(logJackMessage);
    });
}

RtMidi::Api rtMidiApi(KTRtMidiClient::Api api)
{
    return api == KTRtMidiClient::Api::jack ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA;
}

// One RtMidi output client with its error sink.
struct Port {
    ErrorSink errors;
    std::unique_ptr<RtMidiOut> out;
};

std::shared_ptr<Port> openPort(KTRtMidiClient::Api api, const QString& clientName, QString* why)
{
    auto port = std::make_shared<Port>();
    QString complaint;
    {
        CerrCapture capture;
        try {
            port->out = std::make_unique<RtMidiOut>(rtMidiApi(api), clientName.toStdString());
        } catch (const RtMidiError& error) {
            *why = QString::fromStdString(error.getMessage());
            return nullptr;
        }
        complaint = capture.text();
    }
    // A JACK client that finds no server only warns ("JACK server not running?"), and would later
    // take messages into a ring buffer that nothing drains.
    if (!complaint.isEmpty()) {
        *why = complaint;
        return nullptr;
    }
    port->out->setErrorCallback(collectRtMidiError, &port->errors);
    return port;
}

KTMIDIResult sendFailure(const std::string& text)
{
    return KTMIDIResult::failure(KTMIDIResult::Code::sendFailed, QString::fromStdString(text));
}

class AlsaOutput : public KTMIDIOutput {
public:
    AlsaOutput(std::shared_ptr<Port> port, const QString& name, std::int32_t uniqueID)
        : port_(std::move(port)), name_(name), uniqueID_(uniqueID)
    {
    }

    QString name() const override { return name_; }
    std::int32_t uniqueID() const override { return uniqueID_; }

    KTMIDIResult send(std::span<const std::uint8_t> message) override
    {
        // The sequencer is open non-blocking: a full queue is reported, not waited on.
        port_->errors.failed = false;
        port_->out->sendMessage(message.data(), message.size());
        if (port_->errors.failed)
            return sendFailure(port_->errors.text);
        return {};
    }

private:
    std::shared_ptr<Port> port_;
    QString name_;
    std::int32_t uniqueID_;
};

}  // namespace

struct KTRtMidiClient::Private {
    // The client opened by start(), kept for the first output so that starting does not cost a
    // second ALSA/JACK client.
    std::shared_ptr<Port> spare;
    std::unique_ptr<KTJackMidiOutput> spareJack;
};

KTRtMidiClient::KTRtMidiClient(Api api, const QString& name, const QString& model, const QString& manufacturer)
    : KTMIDIClient(name, model, manufacturer), d(std::make_unique<Private>()), api_(api)
{
    if (api == Api::jack)
        routeJackMessages();
}

KTRtMidiClient::~KTRtMidiClient() = default;

QString KTRtMidiClient::backendName() const
{
    return api_ == Api::jack ? QStringLiteral("JACK") : QStringLiteral("ALSA sequencer");
}

bool KTRtMidiClient::canOpen(Api api, QString* why)
{
    if (api == Api::alsa && ::access(kAlsaSequencerDevice, F_OK) != 0) {
        *why = QStringLiteral("%1 does not exist").arg(QLatin1String(kAlsaSequencerDevice));
        return false;
    }
    if (api == Api::jack) {
        routeJackMessages();
        return KTJackMidiOutput::open(QStringLiteral("velmora-probe"), why) != nullptr;
    }
    return openPort(api, QStringLiteral("velmora-probe"), why) != nullptr;
}

KTMIDIResult KTRtMidiClient::startClient()
{
    QString why;
    if (api_ == Api::jack)
        d->spareJack = KTJackMidiOutput::open(name(), &why);
    else
        d->spare = openPort(api_, name(), &why);
    if (!d->spareJack && !d->spare)
        return KTMIDIResult::failure(KTMIDIResult::Code::unavailable,
                                     QStringLiteral("cannot open a %1 client: %2").arg(backendName(), why));
    return {};
}

KTMIDIResult KTRtMidiClient::createJackOutput(const QString& displayName, std::int32_t uniqueID,
                                              std::shared_ptr<KTMIDIOutput>& created)
{
    std::unique_ptr<KTJackMidiOutput> output = std::move(d->spareJack);
    QString why;
    if (!output)
        output = KTJackMidiOutput::open(name(), &why);
    if (!output)
        return KTMIDIResult::failure(KTMIDIResult::Code::endpointCreationFailed,
                                     QStringLiteral("cannot open a %1 client: %2").arg(backendName(), why));
    if (const KTMIDIResult published = output->publish(displayName, uniqueID); !published)
        return published;
    created = std::move(output);
    return {};
}

KTMIDIResult KTRtMidiClient::createVirtualOutput(const QString& displayName, std::optional<std::int32_t> uniqueID,
                                                 std::shared_ptr<KTMIDIOutput>& created)
{
    // ALSA and JACK assign no IDs: any number will do, as long as it stays the same across starts.
    const std::int32_t id = uniqueID ? *uniqueID
                                     : static_cast<std::int32_t>(QRandomGenerator::global()->bounded(
                                           1, std::numeric_limits<std::int32_t>::max()));
    if (api_ == Api::jack)
        return createJackOutput(displayName, id, created);

    std::shared_ptr<Port> port = std::move(d->spare);
    if (!port) {
        QString why;
        port = openPort(api_, name(), &why);
        if (!port)
            return KTMIDIResult::failure(KTMIDIResult::Code::endpointCreationFailed,
                                         QStringLiteral("cannot open a %1 client: %2").arg(backendName(), why));
    }
    port->errors.failed = false;
    port->out->openVirtualPort(displayName.toStdString());
    if (port->errors.failed)
        return KTMIDIResult::failure(KTMIDIResult::Code::endpointCreationFailed,
                                     QString::fromStdString(port->errors.text));

    created = std::make_shared<AlsaOutput>(std::move(port), displayName, id);
    return {};
}
