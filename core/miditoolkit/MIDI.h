#pragma once
// The MIDI toolkit's client wrapper: one shared instance that owns a client of the MIDI port layer
// (KTMIDIClient), hands the MIDI system's notifications to its listeners in list order, and holds
// the ports and endpoints its callers store in it and the state of a system-exclusive message that
// arrives across several packets.
//
// The class is also the scope of the toolkit's nested types, each defined in a header of its own:
// the fixed-width integers FixedWidthUInt and its aliases UInt4 to UInt25, Atomic and
// SafeDispatchTimer. Nothing in the program reaches the toolkit; the framework exports it.
//
// Threads: notifications arrive on whatever thread the port layer's backend learns of them. The
// listener list is copied under a lock and the listeners are called without it, so a listener may
// change the list from its callback. Every other field is a plain value without a lock: use it
// from one thread at a time.

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class KTMIDIClient;
struct KTMIDINotification;
class MIDIListener;
class MIDITransformer;

class MIDI {
public:
    template <int Bits>
    class FixedWidthUInt;
    using UInt4 = FixedWidthUInt<4>;
    using UInt7 = FixedWidthUInt<7>;
    using UInt9 = FixedWidthUInt<9>;
    using UInt14 = FixedWidthUInt<14>;
    using UInt25 = FixedWidthUInt<25>;

    template <typename T>
    class Atomic;
    class SafeDispatchTimer;

    // A system-exclusive message being put back together from the packets that carry it. One state
    // per MIDI input: the packets of that input are read with it, in order. Events made from bytes
    // never look at it, so one input's unfinished message cannot change another's events.
    struct SysExState {
        // 0xF0 has arrived and its 0xF7 not yet.
        bool isReceivingSysEx = false;
        // The message's bytes so far; after the 0xF7 they stay until the next message begins.
        std::vector<std::uint8_t> incomingSysEx;
    };

    using PortMap = std::map<std::int32_t, std::uint32_t>;
    using EndpointList = std::vector<std::uint32_t>;
    using ListenerList = std::vector<std::shared_ptr<MIDIListener>>;
    using TransformerList = std::vector<std::shared_ptr<MIDITransformer>>;

    // The shared wrapper; the first call makes it (once, also when threads race), later calls give
    // the same one until setSharedInstance replaces it.
    static std::shared_ptr<MIDI> sharedInstance();
    static void setSharedInstance(std::shared_ptr<MIDI> instance);

    // Makes and starts a port-layer client named clientName(). A client that cannot start is logged
    // and kept: the wrapper works without one, it just hears of no change in the MIDI system.
    MIDI();
    ~MIDI();
    MIDI(const MIDI&) = delete;
    MIDI& operator=(const MIDI&) = delete;

    static QString clientName();
    static QString inputPortName();
    QString outputPortName() const { return outputPortName_; }

    // The port-layer client; replacing it moves the notifications to the new one.
    KTMIDIClient* client() const { return client_.get(); }
    void setClient(std::unique_ptr<KTMIDIClient> client);

    // Ports and endpoints by MIDI unique ID, as callers store them; the wrapper makes none.
    const PortMap& inputPorts() const { return inputPorts_; }
    PortMap& inputPorts() { return inputPorts_; }
    void setInputPorts(PortMap ports) { inputPorts_ = std::move(ports); }
    const EndpointList& virtualInputs() const { return virtualInputs_; }
    EndpointList& virtualInputs() { return virtualInputs_; }
    void setVirtualInputs(EndpointList endpoints) { virtualInputs_ = std::move(endpoints); }
    std::uint32_t outputPort() const { return outputPort_; }
    void setOutputPort(std::uint32_t port) { outputPort_ = port; }
    const EndpointList& virtualOutputs() const { return virtualOutputs_; }
    EndpointList& virtualOutputs() { return virtualOutputs_; }
    void setVirtualOutputs(EndpointList endpoints) { virtualOutputs_ = std::move(endpoints); }
    const PortMap& endpoints() const { return endpoints_; }
    PortMap& endpoints() { return endpoints_; }
    void setEndpoints(PortMap endpoints) { endpoints_ = std::move(endpoints); }

    // A copy, taken under the lock.
    ListenerList listeners() const;
    void setListeners(ListenerList listeners);
    // Changes the list in place under the lock; change must not call back into the wrapper.
    template <class Change>
    void modifyListeners(Change change)
    {
        std::lock_guard lock(listenersMutex_);
        change(listeners_);
    }

    const TransformerList& transformers() const { return transformers_; }
    TransformerList& transformers() { return transformers_; }
    void setTransformers(TransformerList transformers) { transformers_ = std::move(transformers); }

    // The system-exclusive state of the input this wrapper reads.
    SysExState& sysExState() { return sysEx_; }
    const SysExState& sysExState() const { return sysEx_; }
    bool isReceivingSysEx() const { return sysEx_.isReceivingSysEx; }
    const std::vector<std::uint8_t>& incomingSysEx() const { return sysEx_.incomingSysEx; }

private:
    void receivedNotification(const KTMIDINotification& notification) const;

    std::unique_ptr<KTMIDIClient> client_;
    PortMap inputPorts_;
    EndpointList virtualInputs_{0};
    std::uint32_t outputPort_ = 0;
    EndpointList virtualOutputs_{0};
    QString outputPortName_;
    PortMap endpoints_;
    mutable std::mutex listenersMutex_;
    ListenerList listeners_;
    TransformerList transformers_;
    SysExState sysEx_;
};
