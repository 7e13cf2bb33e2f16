/*
 * Runs a start step and then a one-second timer on a serial queue of its own, and reports changes
 * of the connection text through the change callback from that queue.
 */
#include "KTMIDIEntityObserver.h"

#include "KTSerialQueue.h"

#include <QTimer>

KTMIDIEntityObserver::KTMIDIEntityObserver(ChangeBlock changeBlock)
    : changeBlock_(std::move(changeBlock)),
      dispatchQueue_(std::make_unique<KTSerialQueue>(QStringLiteral("com.velmora.midimonitoring")))
{
    dispatchQueue_->async([this] { startMonitoring(); });
}

KTMIDIEntityObserver::~KTMIDIEntityObserver()
{
    // A timer is stopped on its own thread; the start step may not have run yet.
    dispatchQueue_->sync([this] {
        // Run synchronously on the queue, so the timer is deleted on its own thread even if the
        // start step has not made it yet; deleting null does nothing.
        delete timer_;
        timer_ = nullptr;
    });
    dispatchQueue_.reset();
}

void KTMIDIEntityObserver::startMonitoring()
{
    connectionString_.reset();
    if (changeBlock_)
        changeBlock_(std::nullopt, std::nullopt);
    timer_ = new QTimer(dispatchQueue_->context());
    timer_->setInterval(1000);
    QObject::connect(timer_, &QTimer::timeout, dispatchQueue_->context(), [this] { checkConnection(); });
    timer_->start();
}

void KTMIDIEntityObserver::checkConnection()
{
    const std::optional<QString> old = connectionString_;
    connectionString_.reset();
    if (old && changeBlock_)
        changeBlock_(std::nullopt, old);
}
