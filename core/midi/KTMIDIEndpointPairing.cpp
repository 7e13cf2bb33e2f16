/*
 * Adds, for the endpoints the client lists, the connections not managed yet, each under a tag, so
 * that a repeated call skips what an earlier one added. A failure is printed and the loop goes on
 * with the next endpoint.
 */
#include "KTMIDIEndpointPairing.h"

#include "KTLog.h"

namespace {

const QString kClockSourceTagPrefix = QStringLiteral("clockSrc_");

}  // namespace

namespace KTMIDIEndpointPairing {

void connectClockSources(KTMIDIClient& client, const KTMIDIReceiver& receiver)
{
    client.refreshConnections();
    for (const KTMIDIEndpoint& source : client.sources()) {
        // One tag per unique ID: source 42 becomes "clockSrc_42", and that is the tag the skip
        // check looks for.
        const QString tag = kClockSourceTagPrefix + QString::number(source.uniqueID);
        if (client.managedInputConnections().contains(tag))
            continue;
        const KTMIDIResult added = client.addInputConnection(KTMIDIEndpointCriteria::uniqueID(source.uniqueID), tag, receiver);
        if (!added)
            KTLog::standardOutput(QStringLiteral("[ClockTest] addInputConnection error: ") + added.errorDescription());
    }
}

void connectEndpointsByName(KTMIDIClient& client, const KTMIDIReceiver& receiver)
{
    for (const KTMIDIEndpoint& source : client.sources()) {
        // Sources become output connections and destinations input ones, both matched by name;
        // endpoints that share a name share one tag, so only the first of them is connected.
        if (client.managedOutputConnections().contains(source.name))
            continue;
        const KTMIDIResult added = client.addOutputConnection(KTMIDIEndpointCriteria::name(source.name), source.name);
        if (!added)
            KTLog::standardOutput(QStringLiteral("error ") + added.errorDescription());
    }
    for (const KTMIDIEndpoint& destination : client.destinations()) {
        if (client.managedInputConnections().contains(destination.name))
            continue;
        const KTMIDIResult added =
            client.addInputConnection(KTMIDIEndpointCriteria::name(destination.name), destination.name, receiver);
        if (!added)
            KTLog::standardOutput(QStringLiteral("error ") + added.errorDescription());
    }
}

}  // namespace KTMIDIEndpointPairing
