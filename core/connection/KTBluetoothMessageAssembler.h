#pragma once
// Joins the notifications of one Bluetooth LE characteristic into the client's messages. Does no
// I/O: the link feeds it each notification's bytes, and it hands each whole message to a callback.
//
// A message ends with "||" and may be split over any number of notifications; the marker is looked
// for at the end of each notification only (a "||" inside a notification is data). A message longer
// than the limit is dropped whole, its remaining notifications too, up to its marker, and the
// stream goes on with the next message.
//
// A message that fits one notification (every range packet and raw MIDI message does) is handed on
// as a view of the notification itself; only split messages are joined in a buffer the assembler
// keeps. The view is valid during the callback.

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <utility>

class KTBluetoothMessageAssembler {
public:
    enum class Status {
        NeedMore,   // the notification was taken; its message goes on in the next one
        Delivered,  // a whole message went to the callback
        TooLong,    // the message outgrew the limit and is dropped (the first notification past it)
        Skipped,    // a notification of a dropped message
    };

    // The two bytes that end every message in both directions.
    static constexpr QByteArrayView kEndOfMessage{"||"};

    explicit KTBluetoothMessageAssembler(std::size_t maxMessageSize) : maxMessageSize_(maxMessageSize) {}

    // Takes one notification; calls onMessage(QByteArrayView message) when it ends a message. The
    // assembler is ready for the next message before the callback runs, so the callback may feed it
    // again or reset it.
    template <class OnMessage>
    Status feed(QByteArrayView notification, OnMessage&& onMessage)
    {
        const bool ends = notification.endsWith(kEndOfMessage);
        const QByteArrayView body = ends ? notification.chopped(kEndOfMessage.size()) : notification;
        if (discarding_) {
            discarding_ = !ends;
            return Status::Skipped;
        }
        if (!receiving_) {
            receiving_ = true;
            buffer_.resize(0);
        }
        if (static_cast<std::size_t>(buffer_.size()) + static_cast<std::size_t>(body.size()) > maxMessageSize_) {
            buffer_.resize(0);
            buffer_.squeeze();
            receiving_ = false;
            discarding_ = !ends;
            return Status::TooLong;
        }
        if (!ends) {
            buffer_.append(body);
            return Status::NeedMore;
        }
        receiving_ = false;
        if (buffer_.isEmpty()) {
            onMessage(body);
            return Status::Delivered;
        }
        buffer_.append(body);
        const QByteArray whole = std::exchange(buffer_, QByteArray());
        onMessage(QByteArrayView(whole));
        return Status::Delivered;
    }

    // Forgets a message begun (a new link).
    void reset()
    {
        buffer_.resize(0);
        receiving_ = false;
        discarding_ = false;
    }

    // The part of a split message received so far.
    const QByteArray& buffer() const { return buffer_; }
    bool isReceiving() const { return receiving_; }
    bool isDiscarding() const { return discarding_; }

private:
    std::size_t maxMessageSize_;
    QByteArray buffer_;
    bool receiving_ = false;
    bool discarding_ = false;
};
