#pragma once
// A small floating window for checking an incoming MIDI clock: four times a second it shows what a
// MIDI engine in clock-test mode has seen (transport, tempo, position, event counts and rate).
//
// The controller reads the engine through a readout source, one snapshot per update, so that every
// line of one update describes the same moment. Main thread only.

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class KTMIDIManager;

// What the engine has seen of an incoming clock, taken at one moment.
struct KTClockReadout {
    bool isTempoStarted = false;
    double tempo = 0;
    std::int32_t bar = 0;
    std::int32_t beat = 0;
    std::int32_t beatDivision = 0;
    double position = 0;
    std::uint64_t eventsReceived = 0;
    // Seconds since 1 January 2001 of the last event received; 0 when none was.
    double lastEventTimestamp = 0;

    static KTClockReadout of(const KTMIDIManager& engine);
};

class KTClockHUDController {
public:
    // Nothing when there is no engine to read.
    using ReadoutSource = std::function<std::optional<KTClockReadout>()>;
    // Seconds since 1 January 2001, the engine's time base.
    using Clock = std::function<double()>;

    static constexpr int kPollIntervalMs = 250;

    // The process's controller, made on first use and never released. Its source reads the
    // engine that startClockReceiveTest made.
    static KTClockHUDController& shared();

    explicit KTClockHUDController(ReadoutSource source, Clock clock = {});
    ~KTClockHUDController();
    KTClockHUDController(const KTClockHUDController&) = delete;
    KTClockHUDController& operator=(const KTClockHUDController&) = delete;

    void setReadoutSource(ReadoutSource source) { source_ = std::move(source); }

    // Builds the panel on first use, shows it in front without taking the focus and (re)starts
    // polling, the rate measured from the current count.
    void show();
    // Hides the panel and stops polling.
    void hide();

    // One poll: the label shows the current readout.
    void updateLabel();

    // The text for a readout (nothing: no engine).
    static QString text(const std::optional<KTClockReadout>& readout, double eventsPerSecond, double now);

    QWidget* panel() const { return panel_; }
    QLabel* label() const { return label_; }
    QTimer* pollTimer() const { return pollTimer_.get(); }
    std::uint64_t prevEventCount() const { return prevEventCount_; }
    double lastSampleTime() const { return lastSampleTime_; }
    double eventsPerSecond() const { return eventsPerSecond_; }

    static double referenceDateNow();

private:
    void buildPanel();
    void startPolling();
    double now() const;

    ReadoutSource source_;
    Clock clock_;
    QPointer<QWidget> panel_;
    QPointer<QLabel> label_;
    std::unique_ptr<QTimer> pollTimer_;
    std::uint64_t prevEventCount_ = 0;
    double lastSampleTime_ = 0;
    double eventsPerSecond_ = 0;
};
