#pragma once
// Another program's MIDI output on a test's JACK server (see JackServer): a JACK client of its own
// with one MIDI output port. What send() is given goes out in the next process cycle, in order.
// Driven through libjack directly, so that closing it deactivates the client before anything the
// process callback uses goes away.

#include <QByteArray>
#include <QString>

struct _jack_client;
struct _jack_port;

namespace velmora::test {

class JackMidiSource {
public:
    // Name the client with JackServer::clientName(), so that runs side by side do not collide.
    explicit JackMidiSource(const QString& clientName);
    ~JackMidiSource();
    JackMidiSource(const JackMidiSource&) = delete;
    JackMidiSource& operator=(const JackMidiSource&) = delete;

    bool isOpen() const { return port_ != nullptr; }
    QString errorString() const { return error_; }
    // The output's full name ("client:out").
    QString portName() const;

    // False when the message is empty, longer than 255 bytes, or does not fit the queue.
    bool send(const QByteArray& message);

private:
    static int process(unsigned int frames, void* source);

    _jack_client* client_ = nullptr;
    _jack_port* port_ = nullptr;
    // libjack's lock-free ring (an unnamed struct, so not declared here).
    void* queue_ = nullptr;
    QString error_;
};

}  // namespace velmora::test
