/*
 * Keeps the process-wide wrapper behind a mutex, starts the port-layer client, and fans its
 * notifications out to listeners. The client's handler calls receivedNotification, which works on
 * a copy of the listener list.
 */
#include "MIDI.h"

#include "KTLog.h"
#include "KTMIDIClient.h"
#include "KTMIDIClientFactory.h"
#include "MIDIListener.h"

namespace {

std::mutex& sharedMutex()
{
    // Function-local statics are initialised once even under concurrent first calls, so the mutex
    // exists before any lock.
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<MIDI>& sharedMIDI()
{
    static std::shared_ptr<MIDI> instance;
    return instance;
}

}  // namespace

std::shared_ptr<MIDI> MIDI::sharedInstance()
{
    std::lock_guard lock(sharedMutex());
    // Creation happens under the lock, so racing first callers share one wrapper; after
    // setSharedInstance(nullptr) the next call makes a fresh one.
    if (!sharedMIDI())
        sharedMIDI() = std::make_shared<MIDI>();
    return sharedMIDI();
}

void MIDI::setSharedInstance(std::shared_ptr<MIDI> instance)
{
    std::shared_ptr<MIDI> previous;
    {
        std::lock_guard lock(sharedMutex());
        previous = std::exchange(sharedMIDI(), std::move(instance));
    }
    // previous goes (with its client) outside the lock.
}

QString MIDI::clientName()
{
    return QStringLiteral("Velmora MIDI Toolkit");
}

QString MIDI::inputPortName()
{
    return QStringLiteral("MIDI In Port");
}

MIDI::MIDI() : outputPortName_(QStringLiteral("MIDI Out Port"))
{
    setClient(KTMIDIClientFactory::makeClient(clientName(), QStringLiteral("Velmora"), QStringLiteral("VelmoraApps")));
}

MIDI::~MIDI()
{
    // The client goes first, so that no notification reaches a wrapper being taken apart.
    client_.reset();
}

void MIDI::setClient(std::unique_ptr<KTMIDIClient> client)
{
    // The old client's handler is cleared before the client is released, so it no longer calls
    // into this wrapper.
    if (client_)
        client_->setNotificationHandler({});
    client_ = std::move(client);
    if (!client_)
        return;
    client_->setNotificationHandler([this](const KTMIDINotification& notification) { receivedNotification(notification); });
    const KTMIDIResult started = client_->start();
    if (!started)
        qCWarning(lcMidi).noquote() << "MIDI toolkit: the client" << client_->name()
                                    << "could not start:" << started.errorDescription();
}

MIDI::ListenerList MIDI::listeners() const
{
    std::lock_guard lock(listenersMutex_);
    return listeners_;
}

void MIDI::setListeners(ListenerList listeners)
{
    std::lock_guard lock(listenersMutex_);
    listeners_ = std::move(listeners);
}

void MIDI::receivedNotification(const KTMIDINotification& notification) const
{
    for (const std::shared_ptr<MIDIListener>& listener : listeners()) {
        // Null entries in the list are skipped rather than called.
        if (!listener)
            continue;
        // Property and setup changes go to their own callbacks; every other message ID goes to the
        // general one.
        switch (notification.messageID) {
        case KTMIDINotification::kPropertyChanged:
            listener->receivedMIDIPropertyChange(notification);
            break;
        case KTMIDINotification::kSetupChanged:
            listener->receivedMIDISetupChange();
            break;
        default:
            listener->receivedMIDINotification(notification);
            break;
        }
    }
}
