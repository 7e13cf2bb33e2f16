/*
 * Builds the benchmarks' MIDI manager and swaps its client for one whose outputs only count.
 * makeMidiManager gives the manager its product name; installOn then makes a CountingMidi, shares
 * it with a new CountingClient, starts that client, adds one managed virtual output under the
 * manager's output tag and hands the client to the manager. From then on, each send the manager
 * routes to that output ends in CountingOutput::send, which calls countSend.
 */
#include "BenchMidi.h"

#include "VelmoraCoreMac/KTMIDIManager.h"

namespace velmora::bench {

std::unique_ptr<KTMIDIManager> makeMidiManager(const QString& product)
{
    auto configuration = std::make_shared<KTConnectionTypeConfiguration>();
    configuration->setProductToSendOut(product);
    return KTMIDIManager::initWithMinimalWithConnectionConfiguration(configuration);
}

namespace {

class CountingOutput : public KTMIDIOutput {
public:
    CountingOutput(QString name, std::shared_ptr<CountingMidi> counter) : name_(std::move(name)), counter_(std::move(counter)) {}

    QString name() const override { return name_; }
    std::int32_t uniqueID() const override { return 0; }
    // The bytes are dropped: each call, whatever it is handed, counts once and returns a default
    // KTMIDIResult.
    KTMIDIResult send(std::span<const std::uint8_t>) override
    {
        counter_->countSend();
        return {};
    }

private:
    QString name_;
    std::shared_ptr<CountingMidi> counter_;
};

class CountingClient : public KTMIDIClient {
public:
    explicit CountingClient(std::shared_ptr<CountingMidi> counter)
        : KTMIDIClient(QStringLiteral("bench"), QStringLiteral("bench"), QStringLiteral("bench")), counter_(std::move(counter))
    {
    }

    QString backendName() const override { return QStringLiteral("counting (benchmark)"); }

protected:
    KTMIDIResult startClient() override { return {}; }
    KTMIDIResult createVirtualOutput(const QString& displayName, std::optional<std::int32_t>,
                                     std::shared_ptr<KTMIDIOutput>& created) override
    {
        // Each output this client makes shares the one counter, so their sends add up in a single
        // CountingMidi.
        created = std::make_shared<CountingOutput>(displayName, counter_);
        return {};
    }

private:
    std::shared_ptr<CountingMidi> counter_;
};

}  // namespace

std::shared_ptr<CountingMidi> CountingMidi::installOn(KTMIDIManager& manager)
{
    auto counter = std::make_shared<CountingMidi>();
    auto client = std::make_unique<CountingClient>(counter);
    client->start();
    const QString tag = QLatin1String(KTMIDIManager::kOutputTag);
    // No defaults key: the benchmark's output has no ID to keep.
    client->addManagedVirtualOutput(QStringLiteral("bench output"), tag, QString());
    // The manager owns the client from here; the caller's shared copy of the counter stays valid
    // after the manager is gone.
    manager.setMidiManager(std::move(client));
    return counter;
}

}  // namespace velmora::bench
