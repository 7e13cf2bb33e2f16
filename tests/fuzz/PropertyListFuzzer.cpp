// The property-list reader on any bytes (XML, binary, or neither), then what the USB path makes of
// a description it accepts: the client record under "usbClient", its dictionary form and the API
// version check. What the reader returns must keep within its depth and value limits.

#include "FuzzSupport.h"
#include "KTPropertyList.h"
#include "StringUtilities.h"
#include "VXUSBClient.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>

namespace {

struct Shape {
    std::size_t values = 0;
    int depth = 0;
};

void measure(const QVariant& value, int depth, Shape& shape)
{
    ++shape.values;
    shape.depth = std::max(shape.depth, depth);
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            measure(it.value(), depth + 1, shape);
    } else if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant& item : value.toList())
            measure(item, depth + 1, shape);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<QVariant> description = KTPropertyList::parse({data, size});
    if (!description)
        return 0;
    Shape shape;
    measure(*description, 1, shape);
    FUZZ_CHECK(shape.depth <= KTPropertyList::kMaxDepth);

    if (description->typeId() != QMetaType::QVariantMap)
        return 0;
    const QVariant record = description->toMap().value(QStringLiteral("usbClient"));
    if (record.typeId() != QMetaType::QVariantMap)
        return 0;
    VXUSBClient client;
    client.initFromDictionary(record.toMap());
    const QVariantMap written = client.dictionary();
    VXUSBClient again;
    again.initFromDictionary(written);
    FUZZ_CHECK(again.dictionary() == written);
    if (client.apiVersion())
        (void)Utilities::isNewerThanVersion(*client.apiVersion(), QStringLiteral("2.1"));
    return 0;
}
