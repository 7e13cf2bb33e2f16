#include "KTClockReceiveTest.h"

#include "KTClockHUDController.h"

#include "VelmoraCoreMac/KTConnectionTypeConfiguration.h"
#include "VelmoraCoreMac/KTMIDIManager.h"

#include <QCoreApplication>

namespace {

std::unique_ptr<KTMIDIManager>& heldEngine()
{
    static std::unique_ptr<KTMIDIManager> engine;
    return engine;
}

}  // namespace

namespace KTClockReceiveTest {

EngineFactory clockTestEngineFactory()
{
    return [](std::shared_ptr<KTConnectionTypeConfiguration> configuration) {
        return KTMIDIManager::initWithClockTestWithConnectionConfiguration(std::move(configuration));
    };
}

void start(const EngineFactory& factory)
{
    const std::shared_ptr<KTConnectionTypeConfiguration> configuration = KTConnectionTypeConfiguration::defaultConfiguration();
    configuration->setProductToSendOut(QStringLiteral("Velmora Rezerud"));
    // The old test engine goes first, so that its input is gone before the new one publishes its own.
    heldEngine().reset();
    heldEngine() = factory ? factory(configuration) : nullptr;
    static const bool releasesAtQuit = [] {
        // Released while the application still runs: the engine's timers and ports need it.
        if (QCoreApplication* application = QCoreApplication::instance())
            QObject::connect(application, &QCoreApplication::aboutToQuit, application, [] { stop(); });
        return true;
    }();
    (void)releasesAtQuit;
    KTClockHUDController::shared().show();
}

void stop()
{
    KTClockHUDController::shared().hide();
    heldEngine().reset();
}

KTMIDIManager* engine()
{
    return heldEngine().get();
}

}  // namespace KTClockReceiveTest

KTClockHUDController& KTClockHUDController::shared()
{
    // Made once, never released: it outlives every window it shows.
    static KTClockHUDController* controller = new KTClockHUDController([]() -> std::optional<KTClockReadout> {
        if (const KTMIDIManager* engine = KTClockReceiveTest::engine())
            return KTClockReadout::of(*engine);
        return std::nullopt;
    });
    return *controller;
}
