/*
 * Checks the MIDI wrapper on an in-memory MIDI backend. It covers how the shared instance is made
 * and replaced, the wrapper's state when new, and how client notifications fan out to its
 * listeners. Recording listeners append to one shared log, so the order of calls across listeners
 * can be compared. Each test clears the shared instance before and after it runs. Other tests
 * cover a listener that replaces the list during a callback, a destroyed wrapper, and a client
 * that fails to start.
 */
#include "KTLog.h"
#include "KTMIDIClient.h"
#include "MIDI.h"
#include "MIDIListener.h"
#include "MemoryMidiBackend.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <thread>

using velmora::test::MemoryMidiBackend;

namespace {

// Writes what it hears into a log shared by several listeners, so that their order shows.
class RecordingListener : public MIDIListener {
public:
    // The log is not owned; every listener in a test writes to the same list.
    RecordingListener(QString name, QStringList* log) : name_(std::move(name)), log_(log) {}

    void receivedMIDISetupChange() override { log_->append(name_ + ":setup"); }
    void receivedMIDIPropertyChange(const KTMIDINotification& n) override
    {
        log_->append(QStringLiteral("%1:property %2 %3 %4 %5").arg(name_).arg(n.messageSize).arg(n.object)
                         .arg(n.objectType).arg(n.propertyName));
    }
    void receivedMIDINotification(const KTMIDINotification& n) override
    {
        log_->append(QStringLiteral("%1:notification %2 %3").arg(name_).arg(n.messageID).arg(n.messageSize));
    }

    // A hook called only by the Remover subclass below.
    std::function<void()> onSetup;

protected:
    QString name_;
    QStringList* log_;
};

// Builds a notification with an id and a message size, 8 by default; every other field keeps its
// default.
KTMIDINotification notification(std::int32_t id, std::uint32_t size = 8)
{
    KTMIDINotification n;
    n.messageID = id;
    n.messageSize = size;
    return n;
}

// Every test starts and ends without a shared wrapper, on a memory MIDI system.
class MIDIWrapper : public ::testing::Test {
protected:
    // Clearing the shared wrapper at both ends keeps one test's instance and listeners from
    // reaching the next.
    void SetUp() override { MIDI::setSharedInstance(nullptr); }
    void TearDown() override { MIDI::setSharedInstance(nullptr); }

    // Posted notifications have reached the listeners by the time postNotification returns, since
    // the tests read the log right after posting.
    MemoryMidiBackend midi;
};

TEST_F(MIDIWrapper, SharedInstanceIsMadeOnceWithOneClientEvenWhenThreadsRace)
{
    std::vector<std::shared_ptr<MIDI>> seen(8);
    std::vector<std::thread> threads;
    // Eight threads ask for the shared wrapper at once, and all must get the same one.
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = MIDI::sharedInstance(); });
    for (std::thread& thread : threads)
        thread.join();

    for (const auto& instance : seen)
        EXPECT_EQ(instance, seen.front());
    EXPECT_EQ(MIDI::sharedInstance(), seen.front());
    // Exactly one client is made, named MIDI::clientName(), and it is started.
    ASSERT_EQ(midi.clientsMade().size(), 1);
    EXPECT_EQ(midi.clientsMade().front().name, MIDI::clientName());
    ASSERT_NE(seen.front()->client(), nullptr);
    EXPECT_TRUE(seen.front()->client()->isStarted());

    // A replaced instance is what later reads give.
    auto replacement = std::make_shared<MIDI>();
    MIDI::setSharedInstance(replacement);
    EXPECT_EQ(MIDI::sharedInstance(), replacement);
}

TEST_F(MIDIWrapper, NewWrapperHoldsOneZeroEndpointEachWayAndNoPorts)
{
    MIDI wrapper;
    EXPECT_EQ(wrapper.virtualInputs(), MIDI::EndpointList{0});
    EXPECT_EQ(wrapper.virtualOutputs(), MIDI::EndpointList{0});
    EXPECT_TRUE(wrapper.inputPorts().empty());
    EXPECT_TRUE(wrapper.endpoints().empty());
    EXPECT_EQ(wrapper.outputPort(), 0u);
    EXPECT_EQ(MIDI::inputPortName(), QStringLiteral("MIDI In Port"));
    EXPECT_EQ(wrapper.outputPortName(), QStringLiteral("MIDI Out Port"));
    EXPECT_FALSE(wrapper.isReceivingSysEx());
    EXPECT_TRUE(wrapper.incomingSysEx().empty());
    EXPECT_TRUE(wrapper.listeners().empty());
    EXPECT_TRUE(wrapper.transformers().empty());

    // inputPorts is a map with a signed key, and both accessors return references, so entries can
    // be added from outside.
    wrapper.inputPorts()[-5] = 7;
    wrapper.virtualOutputs().push_back(3);
    EXPECT_EQ(wrapper.inputPorts().at(-5), 7u);
    EXPECT_EQ(wrapper.virtualOutputs(), (MIDI::EndpointList{0, 3}));
}

TEST_F(MIDIWrapper, NotificationsReachEveryListenerInListOrderByKind)
{
    QStringList log;
    MIDI wrapper;
    wrapper.setListeners({std::make_shared<RecordingListener>("a", &log), std::make_shared<RecordingListener>("b", &log)});

    // Each kind goes to its own callback: setup changes, object additions (message id 2 in the
    // log) and property changes. Within each kind, listeners are called in list order.
    midi.postNotification(notification(KTMIDINotification::kSetupChanged));
    midi.postNotification(notification(KTMIDINotification::kObjectAdded, 24));
    KTMIDINotification property = notification(KTMIDINotification::kPropertyChanged, 32);
    property.object = 77;
    property.objectType = 2;
    property.propertyName = QStringLiteral("name");
    midi.postNotification(property);

    EXPECT_EQ(log, (QStringList{"a:setup", "b:setup", "a:notification 2 24", "b:notification 2 24",
                                "a:property 32 77 2 name", "b:property 32 77 2 name"}));
}

TEST_F(MIDIWrapper, ListenerMayChangeTheListFromItsCallbackAndNothingReachesAGoneWrapper)
{
    QStringList log;
    auto wrapper = std::make_unique<MIDI>();
    auto first = std::make_shared<RecordingListener>("a", &log);
    MIDI* raw = wrapper.get();
    struct Remover : RecordingListener {
        using RecordingListener::RecordingListener;
        void receivedMIDISetupChange() override
        {
            RecordingListener::receivedMIDISetupChange();
            onSetup();
        }
    };
    auto remover = std::make_shared<Remover>("r", &log);
    // Captures a plain pointer, which is used only while wrapper is alive.
    remover->onSetup = [raw] { raw->setListeners({}); };
    wrapper->setListeners({remover, first});

    // The call in progress goes on with the list it started with; the next one finds none.
    midi.postNotification(notification(KTMIDINotification::kSetupChanged));
    midi.postNotification(notification(KTMIDINotification::kSetupChanged));
    EXPECT_EQ(log, (QStringList{"r:setup", "a:setup"}));

    wrapper->setListeners({first});
    // Once the wrapper is destroyed, a post must reach none of its listeners, so the log stays at
    // two lines.
    wrapper.reset();
    midi.postNotification(notification(KTMIDINotification::kSetupChanged));
    EXPECT_EQ(log.size(), 2);
}

TEST_F(MIDIWrapper, ClientThatCannotStartIsLoggedAndTheWrapperStillWorks)
{
    // Client start is made to fail before the wrapper is built.
    midi.setStartFails(true);
    KTLogCapture capture;
    MIDI wrapper;
    EXPECT_TRUE(capture.systemContains(QStringLiteral("could not start")));
    ASSERT_NE(wrapper.client(), nullptr);
    // The client object exists even though it did not start.
    EXPECT_FALSE(wrapper.client()->isStarted());

    QStringList log;
    wrapper.setListeners({std::make_shared<RecordingListener>("a", &log)});
    // modifyListeners edits the list in place, adding a second listener to the one set above.
    wrapper.modifyListeners([&](MIDI::ListenerList& list) { list.push_back(std::make_shared<RecordingListener>("b", &log)); });
    EXPECT_EQ(wrapper.listeners().size(), 2u);
}

}  // namespace
