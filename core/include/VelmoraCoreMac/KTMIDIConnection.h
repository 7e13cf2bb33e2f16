#pragma once
// Connections of the MIDI port layer to other programs' endpoints, made by KTMIDIClient: an input
// connection reads every source its criteria match, an output connection sends to every destination
// its criteria match. The client keeps each under a tag and makes it follow its criteria
// (KTMIDIClient::refreshConnections): an endpoint that goes away is let go, one that comes (back)
// is connected.

#include "KTMIDIEndpoint.h"
#include "KTMIDIInput.h"
#include "KTMIDIOutput.h"
#include "KTMIDIReceiveQueue.h"

#include <QList>

#include <memory>
#include <vector>

class KTMIDIInputConnection {
public:
    KTMIDIInputConnection(const KTMIDIEndpointCriteria& criteria, KTMIDIReceiver receiver)
        : criteria_(criteria), receiver_(std::move(receiver))
    {
    }

    const KTMIDIEndpointCriteria& criteria() const { return criteria_; }
    // The sources it reads now.
    QList<KTMIDIEndpoint> endpoints() const;

private:
    friend class KTMIDIClient;
    struct Port {
        KTMIDIEndpoint endpoint;
        std::shared_ptr<KTMIDIInput> input;
    };

    KTMIDIEndpointCriteria criteria_;
    KTMIDIReceiver receiver_;
    std::vector<Port> ports_;
};

class KTMIDIOutputConnection : public KTMIDIOutput {
public:
    explicit KTMIDIOutputConnection(const KTMIDIEndpointCriteria& criteria) : criteria_(criteria) {}

    const KTMIDIEndpointCriteria& criteria() const { return criteria_; }
    // The destinations it reaches now.
    QList<KTMIDIEndpoint> endpoints() const;

    // The criteria's description.
    QString name() const override { return criteria_.description(); }
    std::int32_t uniqueID() const override { return 0; }
    // Sends to every destination reached; fails when it reaches none or one refuses the message.
    KTMIDIResult send(std::span<const std::uint8_t> message) override;

private:
    friend class KTMIDIClient;
    struct Port {
        KTMIDIEndpoint endpoint;
        std::shared_ptr<KTMIDIOutput> output;
    };

    KTMIDIEndpointCriteria criteria_;
    std::vector<Port> ports_;
};
