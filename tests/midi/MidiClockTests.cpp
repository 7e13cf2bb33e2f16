/*
 * Checks three things: the clock parser that turns timing-clock ticks into tick totals, beat
 * events and tempo; the arithmetic that splits a sixteenth-note position into bar, beat and
 * division; and how the manager passes parser events to registered callbacks. ParserRun feeds a
 * parser ticks at a fixed tempo from a simulated clock and records every event it emits.
 * MidiClockRegistrations builds a minimal manager and calls handleClockEvent directly, with no
 * parser or backend in between, so each test chooses exactly which events arrive. Registrars are
 * held by shared_ptr; the manager keys registrations by them, and one test checks that it does not
 * keep them alive.
 */
#include "DoubleExtensions.h"
#include "KTMIDIClockParser.h"
#include "KTMIDIManager.h"
#include "KTUserDefaults.h"
#include "MemoryMidiBackend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using velmora::test::MemoryMidiBackend;
using Event = KTMIDIClockParser::Event;

namespace {

// The interval between two ticks of a clock at this tempo (24 ticks per quarter note).
double tickInterval(double bpm)
{
    // For example, 120 bpm gives 60 / (120 * 24) ≈ 0.02083 s.
    return 60.0 / (bpm * 24.0);
}

// Declaration order matters: events is constructed before the parser whose callback appends to it.
struct ParserRun {
    std::vector<Event> events;
    KTMIDIClockParser parser{[this](const Event& event) { events.push_back(event); }};

    // count ticks, evenly spaced, starting one interval after the last tick fed.
    void ticks(int count, double bpm)
    {
        for (int i = 0; i < count; ++i) {
            now += tickInterval(bpm);
            // The parser only ever sees now and never a real clock, so the intervals are exact up
            // to floating-point error.
            parser.handleClockTick(now);
        }
    }
    // Keeps only the bpm of tempo events, in the order they were emitted.
    std::vector<double> tempos() const
    {
        std::vector<double> found;
        for (const Event& event : events) {
            if (event.kind == Event::Kind::tempo)
                found.push_back(event.bpm);
        }
        return found;
    }

    // Advanced by ticks and moved by hand in the interval cases below.
    double now = 1000.0;
};

TEST(MidiClockParser, SteadyClockGivesTickTotalsBeatsAndTempoAfterAFullWindow)
{
    ParserRun run;
    run.ticks(26, 120.0);

    // Tick n emits (tempo), quantum n, (beat): no tempo before the 25th tick, which brings the 24th interval.
    std::vector<Event> expected;
    for (std::uint64_t tick = 1; tick <= 26; ++tick) {
        if (tick >= 25)
            expected.push_back(Event::tempo(run.events[expected.size()].bpm));
        expected.push_back(Event::quantum(tick));
        // Every 6th tick brings a beat, which is one sixteenth at 24 ticks per quarter.
        if (tick % 6 == 0)
            expected.push_back(Event::beat());
    }
    EXPECT_EQ(run.events, expected);
    // Ticks 25 and 26 give the two tempos.
    ASSERT_EQ(run.tempos().size(), 2u);
    for (const double bpm : run.tempos())
        EXPECT_NEAR(bpm, 120.0, 1e-9);
    // 26 ticks give 25 intervals, but the window keeps only the latest 24.
    EXPECT_EQ(run.parser.recentClockIntervals().size(), 24u);
}

TEST(MidiClockParser, WhatIsNotATickIntervalIsNotMeasured)
{
    struct Case {
        const char* name;
        std::function<void(ParserRun&)> between;
        // Tempos emitted by the 30 ticks after the first 25.
        std::size_t tempos;
    };
    const std::vector<Case> cases = {
        {"nothing: every tick after the window brings a tempo", [](ParserRun&) {}, 30},
        {"two ticks at one arrival time", [](ParserRun& run) { run.parser.handleClockTick(run.now); }, 30},
        {"clock set back", [](ParserRun& run) { run.now -= 1.0; }, 29},
        // The pause between a Stop and the next tick is not an interval: no 3-second tick in the mean.
        {"stop, then a pause", [](ParserRun& run) { run.parser.forgetLastTickTime(); run.now += 0.3; }, 29},
        {"a clock that pauses without a Stop", [](ParserRun& run) { run.now += 3.0; }, 29},
        {"start: the window fills again", [](ParserRun& run) { run.parser.reset(); }, 30 - 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParserRun run;
        // 25 ticks at 100 bpm fill the 24-interval window, so without a break each of the next 30
        // ticks brings a tempo. A gap that is not measured costs one tempo. A reset costs 24,
        // because ticks 2 to 25 must refill the window before tick 25 gives the first tempo: 30 -
        // 24 = 6.
        run.ticks(25, 100.0);
        c.between(run);
        // Clears the events from the first 25 ticks and from the case's own action, so only the 30
        // ticks after it are counted.
        run.events.clear();
        run.ticks(30, 100.0);
        EXPECT_EQ(run.tempos().size(), c.tempos);
        // The tempo stays at 100 in every case, so zero, negative and too-long gaps never enter
        // the mean.
        for (const double bpm : run.tempos())
            EXPECT_NEAR(bpm, 100.0, 1e-9);
    }
}

TEST(MidiClockParser, StartCountsTicksFromOneAgain)
{
    ParserRun run;
    run.ticks(10, 120.0);
    // reset clears the count and the last tick time, and the parser still delivers to the same
    // sink afterwards.
    run.parser.reset();
    EXPECT_EQ(run.parser.clockTickCount(), 0u);
    EXPECT_FALSE(run.parser.lastClockTickTime());
    run.events.clear();
    run.ticks(6, 120.0);
    // Counting restarts at 1, and the 6th tick after the reset again ends with a beat; no tempo
    // can come within 6 ticks.
    EXPECT_EQ(run.events.front(), Event::quantum(1));
    EXPECT_EQ(run.events.back(), Event::beat());
}

TEST(MidiTransportPosition, Arithmetic)
{
    struct Case {
        double position;
        std::array<std::int32_t, 3> components;
    };
    // Positions are in sixteenths: bar = position / 16 + 1, beat = position % 16 / 4 + 1, division
    // = position % 4 + 1. For example, 33 gives {3, 1, 2}, and 5.5 is taken as 5.
    for (const Case& c : {Case{0, {1, 1, 1}}, Case{1, {1, 1, 2}}, Case{15, {1, 4, 4}}, Case{16, {2, 1, 1}},
                          Case{33, {3, 1, 2}}, Case{5.5, {1, 2, 2}}}) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(DoubleExtensions::beatComponents(c.position), c.components);
    }
    EXPECT_EQ(DoubleExtensions::timeString(0), "1:1:1");
    // timeString does not follow beatComponents: for 5.5 it gives 2:2:3, where the components are
    // 1, 2, 2.
    EXPECT_EQ(DoubleExtensions::timeString(5.5), "2:2:3");
    // Halves round away from zero for both signs.
    EXPECT_DOUBLE_EQ(DoubleExtensions::rounded(2.25, 1), 2.3);
    EXPECT_DOUBLE_EQ(DoubleExtensions::rounded(-2.25, 1), -2.3);
    EXPECT_DOUBLE_EQ(DoubleExtensions::rounded(119.94, 1), 119.9);
    // NaN gives bar 0, and a huge position clamps to the largest int32.
    EXPECT_EQ(DoubleExtensions::bar(std::nan("")), 0);
    EXPECT_EQ(DoubleExtensions::bar(1e300), std::numeric_limits<std::int32_t>::max());
}

// What a registrar saw.
struct Registrar {
    std::vector<std::uint64_t> ticks;
    std::vector<double> tempos;
    // Each position call is stored as position, bar, beat and division, all as doubles so one
    // array type fits.
    std::vector<std::array<double, 4>> positions;

    KTTempoChangeObservationContainer::QuantiomChangeBlock tickBlock()
    {
        // The blocks capture this, not the shared_ptr, so a block does not keep its registrar
        // alive.
        return [this](std::uint64_t total) { ticks.push_back(total); };
    }
    KTTempoChangeObservationContainer::TempoChangeBlock tempoBlock()
    {
        return [this](double bpm) { tempos.push_back(bpm); };
    }
    KTTempoChangeObservationContainer::PositionChangeBlock positionBlock()
    {
        return [this](double position, std::int32_t bar, std::int32_t beat, std::int32_t division) {
            positions.push_back({position, double(bar), double(beat), double(division)});
        };
    }
};

class MidiClockRegistrations : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears any stored output ID so the manager starts as on a first run.
        KTUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("output"));
        auto configuration = std::make_shared<KTConnectionTypeConfiguration>();
        configuration->setProductToSendOut(QStringLiteral("Velmora Rezerud"));
        // A minimal manager owned by the fixture rather than made shared; it is destroyed together
        // with the fixture.
        manager = KTMIDIManager::initWithMinimalWithConnectionConfiguration(configuration);
    }

    // Sends beat events straight to the manager; each one moves the position by one sixteenth.
    void beats(int count)
    {
        for (int i = 0; i < count; ++i)
            manager->handleClockEvent(Event::beat());
    }

    MemoryMidiBackend midi;
    std::unique_ptr<KTMIDIManager> manager;
};

TEST_F(MidiClockRegistrations, ClockTicksThenTempoMakeOneRegistrationThatHearsEverything)
{
    auto registrar = std::make_shared<Registrar>();
    manager->registerForQNChanges(registrar, registrar->tickBlock());
    manager->registerForTempoChanges(registrar, {}, registrar->positionBlock(), registrar->tempoBlock());
    // Tick and tempo registrations by the same registrar merge into one observer.
    ASSERT_EQ(manager->midiTimeObservers().size(), 1);

    manager->handleClockEvent(Event::quantum(1));
    manager->handleClockEvent(Event::quantum(2));
    // Tempo is rounded to one decimal before delivery, so 119.94 becomes 119.9 and 119.25 becomes
    // 119.3; a value that rounds to the last one delivered is skipped.
    manager->handleClockEvent(Event::tempo(119.94));
    manager->handleClockEvent(Event::tempo(119.91));  // still 119.9: not delivered again
    manager->handleClockEvent(Event::tempo(119.25));
    beats(1);

    EXPECT_EQ(registrar->ticks, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(registrar->tempos, (std::vector<double>{119.9, 119.3}));
    EXPECT_DOUBLE_EQ(manager->tempo(), 119.3);
    // One beat from position 0 gives position 1: bar 1, beat 1, division 2.
    EXPECT_EQ(registrar->positions, (std::vector<std::array<double, 4>>{{1, 1, 1, 2}}));
}

TEST_F(MidiClockRegistrations, TransportFollowsBeatsSongPositionAndStartStop)
{
    auto registrar = std::make_shared<Registrar>();
    manager->registerForTempoChanges(registrar, {}, registrar->positionBlock(), {});

    beats(15);
    EXPECT_EQ(manager->position(), 15);
    const auto components = [&] {
        return std::array<std::int32_t, 3>{manager->bar(), manager->beat(), manager->beatDivision()};
    };
    EXPECT_EQ(components(), (std::array<std::int32_t, 3>{1, 4, 4}));
    beats(1);
    // The 16th beat rolls over into bar 2.
    EXPECT_EQ(components(), (std::array<std::int32_t, 3>{2, 1, 1}));

    registrar->positions.clear();
    // A song position sets the position directly, to 32 here.
    manager->handleClockEvent(Event::songPosition(32));
    EXPECT_EQ(manager->position(), 32);
    EXPECT_EQ(manager->bar(), 2);  // a pointer alone moves nothing else and calls nothing
    EXPECT_TRUE(registrar->positions.empty());
    beats(1);
    // The next beat counts on from the pointer: 33 gives bar 3, beat 1, division 2.
    EXPECT_EQ(registrar->positions, (std::vector<std::array<double, 4>>{{33, 3, 1, 2}}));

    EXPECT_FALSE(manager->isTempoStarted());
    // Start, Stop and Continue change only whether the transport runs; none of them moves the
    // position from 33.
    for (const auto& [event, started] : {std::pair{Event::start(), true}, std::pair{Event::stop(), false},
                                         std::pair{Event::continueTransport(), true}}) {
        manager->handleClockEvent(event);
        EXPECT_EQ(manager->isTempoStarted(), started);
        EXPECT_EQ(manager->position(), 33);
    }
}

TEST_F(MidiClockRegistrations, RegisteringAgainReplacesTempoCallbacksAndKeepsTheTickCallback)
{
    auto registrar = std::make_shared<Registrar>();
    manager->registerForQNChanges(registrar, registrar->tickBlock());
    manager->registerForTempoChanges(registrar, {}, registrar->positionBlock(), registrar->tempoBlock());
    // The second tempo registration passes no position block, and positions stop arriving, so the
    // earlier position block is not kept.
    manager->registerForTempoChanges(registrar, {}, {}, registrar->tempoBlock());
    // A second tick registration changes nothing.
    manager->registerForQNChanges(registrar, [](std::uint64_t) { FAIL() << "replaced the tick callback"; });
    ASSERT_EQ(manager->midiTimeObservers().size(), 1);

    // This beat would reach the old position block if it had been kept.
    beats(1);
    manager->handleClockEvent(Event::quantum(7));
    manager->handleClockEvent(Event::tempo(90));
    EXPECT_TRUE(registrar->positions.empty());
    EXPECT_EQ(registrar->ticks, std::vector<std::uint64_t>{7});
    // Exactly one call each, so the replaced tempo block is not called alongside the new one.
    EXPECT_EQ(registrar->tempos, std::vector<double>{90});
}

TEST_F(MidiClockRegistrations, TempoRegistrationSurvivesClockTicksAndCanAddTicksLater)
{
    auto registrar = std::make_shared<Registrar>();
    manager->registerForTempoChanges(registrar, {}, {}, registrar->tempoBlock());
    manager->handleClockEvent(Event::quantum(1));
    // A tick with no tick block does not drop a registration that has other blocks.
    ASSERT_EQ(manager->midiTimeObservers().size(), 1);

    manager->registerForQNChanges(registrar, registrar->tickBlock());
    // quantum(1) came before the tick block was added, so only 2 is recorded.
    manager->handleClockEvent(Event::quantum(2));
    manager->handleClockEvent(Event::tempo(140));
    EXPECT_EQ(registrar->ticks, std::vector<std::uint64_t>{2});
    EXPECT_EQ(registrar->tempos, std::vector<double>{140});
}

TEST_F(MidiClockRegistrations, RemovedAndDeadRegistrarsHearNothingMoreAndTheLiveOnesStay)
{
    auto first = std::make_shared<Registrar>();
    auto second = std::make_shared<Registrar>();
    auto third = std::make_shared<Registrar>();
    auto removed = std::make_shared<Registrar>();
    // Four separate registrars, each with its own observer.
    for (const auto& registrar : {first, second, third, removed})
        manager->registerForQNChanges(registrar, registrar->tickBlock());

    manager->removeRegistrationForTempoChanges(removed);
    // Removing a registrar that was never registered does nothing.
    manager->removeRegistrationForTempoChanges(std::make_shared<Registrar>());  // never registered
    std::weak_ptr<Registrar> gone = first;
    first.reset();
    third.reset();
    EXPECT_TRUE(gone.expired());  // the engine does not keep its registrars alive

    manager->handleClockEvent(Event::quantum(1));
    // After one event only second is left. The removed one is gone, and the two whose registrars
    // died are dropped by the time handleClockEvent returns.
    EXPECT_EQ(manager->midiTimeObservers().size(), 1);
    EXPECT_EQ(second->ticks, std::vector<std::uint64_t>{1});
    EXPECT_TRUE(removed->ticks.empty());
}

TEST_F(MidiClockRegistrations, CallbackMayChangeRegistrationsWhileItIsCalled)
{
    auto registrar = std::make_shared<Registrar>();
    auto late = std::make_shared<Registrar>();
    // The callback registers another registrar and removes its own while the manager is still
    // delivering tick 1.
    manager->registerForQNChanges(registrar, [&](std::uint64_t total) {
        registrar->ticks.push_back(total);
        manager->registerForQNChanges(late, late->tickBlock());
        manager->removeRegistrationForTempoChanges(registrar);
    });
    manager->handleClockEvent(Event::quantum(1));
    manager->handleClockEvent(Event::quantum(2));
    // Changes made during delivery take effect from the next event, so late misses tick 1 and the
    // removed registrar misses tick 2.
    EXPECT_EQ(registrar->ticks, std::vector<std::uint64_t>{1});
    EXPECT_EQ(late->ticks, std::vector<std::uint64_t>{2});
}

}  // namespace
