#pragma once
// Polls a MIDI connection once a second on a thread of its own ("com.velmora.midimonitoring") and
// reports changes of its connection text through changeBlock(new, old). It reports (none, none)
// once when it starts; since nothing sets the connection text, it reports nothing after that.
//
// Thread: the start, the timer and every call of changeBlock run on the observer's thread; a
// callback that touches another thread's state must move there itself. Destroy it from another
// thread than its own: destruction stops the timer and joins the thread.

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class KTSerialQueue;
class QTimer;

class KTMIDIEntityObserver {
public:
    using ChangeBlock = std::function<void(const std::optional<QString>& newConnection,
                                           const std::optional<QString>& oldConnection)>;

    explicit KTMIDIEntityObserver(ChangeBlock changeBlock);
    ~KTMIDIEntityObserver();
    KTMIDIEntityObserver(const KTMIDIEntityObserver&) = delete;
    KTMIDIEntityObserver& operator=(const KTMIDIEntityObserver&) = delete;

    // The timer's step: forgets the connection text and reports it as the old one when there was one.
    void checkConnection();

    // Read and written on the observer's thread.
    std::optional<QString> connectionString() const { return connectionString_; }
    void setConnectionString(const std::optional<QString>& connection) { connectionString_ = connection; }
    KTSerialQueue* dispatchQueue() const { return dispatchQueue_.get(); }

private:
    void startMonitoring();

    const ChangeBlock changeBlock_;
    std::optional<QString> connectionString_;
    // Lives on the observer's thread and is deleted there.
    QTimer* timer_ = nullptr;
    std::unique_ptr<KTSerialQueue> dispatchQueue_;
};
