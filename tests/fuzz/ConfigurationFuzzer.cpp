// A client's configuration message (JSON, gzip-compressed or not), then a change command applied
// to it, then control positions set on its controls: what a client sends after its description.
// The configuration must survive its own dictionary form unchanged (an update goes through it; a
// range container without a UUID may gain one), its ID index must follow its list, and every
// queued notification is delivered before the next input.
//
// Input: configuration data, kPartSeparator, change command JSON, kPartSeparator, range packet.

#include "FuzzSupport.h"
#include "KTEncodedConfiguration.h"
#include "KTEncodedRangeCommand.h"
#include "KTInputLimits.h"
#include "KTMidiAxisDataWrapper.h"
#include "KTPeerDictionary.h"
#include "VXDataPackagerChangeCommandDataWrapper.h"

#include <QHash>

using namespace velmora::fuzz;

namespace {

void checkIndex(const KTEncodedConfiguration& configuration)
{
    const auto& wrappers = configuration.dataWrappers();
    FUZZ_CHECK(static_cast<std::size_t>(wrappers.size()) <= KTInputLimits::kMaxDataWrappers);
    QHash<quint64, qsizetype> first;
    QHash<quint64, qsizetype> last;
    for (qsizetype i = 0; i < wrappers.size(); ++i) {
        FUZZ_CHECK(wrappers.at(i) != nullptr);
        first.insert(wrappers.at(i)->numericID(), std::min(first.value(wrappers.at(i)->numericID(), i), i));
        last.insert(wrappers.at(i)->numericID(), i);
    }
    for (auto it = last.cbegin(); it != last.cend(); ++it) {
        FUZZ_CHECK(configuration.dataWrapperWithNumericID(it.key()) == wrappers.at(it.value()));
        FUZZ_CHECK(configuration.indexOfDataWrapperWithNumericID(it.key()) == first.value(it.key()));
    }
}

// actual without the "UUID" keys that expected lacks at the same place: a range container whose
// identifier is not a UUID has none, and is given a new one each time it is read.
QVariant withoutNewIdentifiers(const QVariant& expected, const QVariant& actual)
{
    if (expected.typeId() == QMetaType::QVariantMap && actual.typeId() == QMetaType::QVariantMap) {
        const QVariantMap from = expected.toMap();
        QVariantMap result = actual.toMap();
        if (!from.contains(QStringLiteral("UUID")))
            result.remove(QStringLiteral("UUID"));
        for (auto it = result.begin(); it != result.end(); ++it)
            *it = withoutNewIdentifiers(from.value(it.key()), *it);
        return result;
    }
    if (expected.typeId() == QMetaType::QVariantList && actual.typeId() == QMetaType::QVariantList) {
        const QVariantList from = expected.toList();
        QVariantList result = actual.toList();
        for (qsizetype i = 0; i < std::min(from.size(), result.size()); ++i)
            result[i] = withoutNewIdentifiers(from.at(i), result.at(i));
        return result;
    }
    return actual;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QList<QByteArray> parts = splitParts({data, size}, 3);
    const auto dictionary = KTEncodedConfiguration::dictionaryFromData(parts.at(0));
    if (!dictionary)
        return 0;
    KTEncodedConfiguration configuration;
    configuration.initFromDictionary(*dictionary);
    checkIndex(configuration);
    {
        const QVariantMap written = configuration.dictionary();
        KTEncodedConfiguration readBack;
        readBack.initFromDictionary(written);
        const QVariantMap again = withoutNewIdentifiers(written, readBack.dictionary()).toMap();
        if (again != written)
            printDictionaries(written, again);
        FUZZ_CHECK(again == written);
    }

    if (const auto change = KTPeerDictionary::dictionaryFromJSON(parts.at(1), "change command")) {
        VXDataPackagerChangeCommandDataWrapper command;
        command.initFromDictionary(*change);
        (void)command.description();
        configuration.processChangeCommand(command);
        checkIndex(configuration);
    }

    const auto observer = std::make_shared<int>();
    std::size_t observed = 0;
    for (const auto& wrapper : configuration.dataWrappers()) {
        wrapper->registerForRangePositionChange(
            observer, [&observed](const std::shared_ptr<KTMidiAxisDataWrapper>&, const std::shared_ptr<KTMidiAxisData>&,
                                  double) { ++observed; });
    }
    const auto& wrappers = configuration.dataWrappers();
    KTEncodedRangeCommand::forEachRangeValue(bytesOf(parts.at(2)), [&](const KTEncodedRangeValue& value) {
        auto wrapper = configuration.dataWrapperWithNumericID(value.dataWrapperID);
        // Reach a control even when the packet names none of this configuration's IDs.
        if (!wrapper && !wrappers.isEmpty())
            wrapper = wrappers.at(static_cast<qsizetype>(value.dataWrapperID % static_cast<quint64>(wrappers.size())));
        if (!wrapper)
            return;
        wrapper->setCurrentRangePosition(value.rangeValue, value.axisNumber, true);
        (void)wrapper->midiValuesForCurrentLocation();
        (void)wrapper->multiAxialRangeContainersThatShouldBeBroadcasted();
    });
    drainMainLoop();
    (void)configuration.description();
    configuration.stopAllSequences();
    drainMainLoop();
    return 0;
}
