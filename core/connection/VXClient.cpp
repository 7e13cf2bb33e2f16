/*
 * Converts client descriptions to and from QVariantMap. The "type" entry selects which class is
 * built, via a table of two named kinds with VXClient as the fallback. Copying and equality both
 * go through this map, so two clients are equal exactly when their dictionaries match.
 */
#include "VXClient.h"

#include "KTFileType.h"
#include "KTPeerDictionary.h"
#include "KTSerializableUtils.h"
#include "VXBluetoothClient.h"
#include "VXUSBClient.h"

#include <limits>

namespace {

// The keys of a client's dictionary; optional fields that are unset are left out of it entirely.
const QString kClientTypeKey = QStringLiteral("type");
const QString kProductIDKey = QStringLiteral("productID");
const QString kClientVersionKey = QStringLiteral("version");
const QString kClientApiVersionKey = QStringLiteral("apiVersion");
const QString kOsVersionKey = QStringLiteral("osVersion");
const QString kConnectionNameKey = QStringLiteral("connectionName");
const QString kUniqueIdentifierKey = QStringLiteral("uniqueIdentifier");
const QString kAcceptedFileTypesKey = QStringLiteral("acceptedFileTypes");
const QString kDeviceIDKey = QStringLiteral("deviceID");
const QString kMoreInfoKey = QStringLiteral("moreInfo");

const QString kBaseKindName = QStringLiteral("VXClient");

// Each table entry points to one instance of this function, which builds that kind with its
// default constructor.
template <class Kind>
std::shared_ptr<VXClient> makeClient()
{
    return std::make_shared<Kind>();
}

// The kinds a description may name under "type"; any other name makes a plain VXClient.
struct ClientKind {
    QString name;
    std::shared_ptr<VXClient> (*make)();
};
const ClientKind kClientKinds[] = {
    {QStringLiteral("VXUSBClient"), &makeClient<VXUSBClient>},
    {QStringLiteral("VXBluetoothClient"), &makeClient<VXBluetoothClient>},
};

// The lookup is exact and case-sensitive; no match returns null.
const ClientKind* kindNamed(const QString& type)
{
    for (const auto& kind : kClientKinds) {
        if (kind.name == type)
            return &kind;
    }
    return nullptr;
}

void insertIfPresent(QVariantMap& dictionary, const QString& key, const std::optional<QString>& value)
{
    if (value)
        dictionary.insert(key, *value);
}

}  // namespace

VXClient::VXClient() = default;
VXClient::~VXClient() = default;

// A missing or non-text "type" gives an empty name and so a plain VXClient; in every case the
// dictionary then fills the fields.
std::shared_ptr<VXClient> VXClient::clientFromDictionary(const QVariantMap& dictionary)
{
    const ClientKind* kind = kindNamed(KTPeerDictionary::textForKey(dictionary, kClientTypeKey).value_or(QString()));
    std::shared_ptr<VXClient> client = kind ? kind->make() : std::make_shared<VXClient>();
    client->initFromDictionary(dictionary);
    return client;
}

// Any name that is not in the table maps to "VXClient".
QString VXClient::classNameFromType(const QString& type)
{
    const ClientKind* kind = kindNamed(type);
    return kind ? kind->name : kBaseKindName;
}

QString VXClient::kindName() const
{
    return kBaseKindName;
}

std::shared_ptr<VXClient> VXClient::copy() const
{
    return clientFromDictionary(dictionary());
}

bool VXClient::isEqualToClient(const std::shared_ptr<VXClient>& client) const
{
    // A null client is never equal. Fields not written by dictionary(), such as state_, do not
    // take part in the comparison.
    return client && dictionary() == client->dictionary();
}

QVariantMap VXClient::dictionary() const
{
    QVariantMap dictionary{{kClientTypeKey, kindName()}};
    insertIfPresent(dictionary, kProductIDKey, productID_);
    insertIfPresent(dictionary, kClientVersionKey, version_);
    insertIfPresent(dictionary, kClientApiVersionKey, apiVersion_);
    insertIfPresent(dictionary, kOsVersionKey, osVersion_);
    insertIfPresent(dictionary, kConnectionNameKey, connectionName_);
    insertIfPresent(dictionary, kUniqueIdentifierKey, uniqueIdentifier_);
    // File types are written as an array of dictionaries; the device id is written as qlonglong.
    if (acceptedFileTypes_)
        dictionary.insert(kAcceptedFileTypesKey,
                          KTSerializableUtils::dictionaryArrayFromKTSeralizableArray(*acceptedFileTypes_));
    if (deviceID_)
        dictionary.insert(kDeviceIDKey, static_cast<qlonglong>(*deviceID_));
    if (moreInfo_)
        dictionary.insert(kMoreInfoKey, *moreInfo_);
    return dictionary;
}

void VXClient::initFromDictionary(const QVariantMap& dictionary)
{
    using namespace KTPeerDictionary;
    productID_ = textForKey(dictionary, kProductIDKey);
    version_ = textForKey(dictionary, kClientVersionKey);
    apiVersion_ = textForKey(dictionary, kClientApiVersionKey);
    osVersion_ = textForKey(dictionary, kOsVersionKey);
    connectionName_ = textForKey(dictionary, kConnectionNameKey);
    uniqueIdentifier_ = textForKey(dictionary, kUniqueIdentifierKey);

    // Elements that are not dictionaries are skipped: a peer's stray value is no file type.
    acceptedFileTypes_ = recordsForKey<KTFileType>(dictionary, kAcceptedFileTypesKey, [](const QVariantMap& fileType) {
        return std::make_shared<KTFileType>(fileType);
    });

    // Strict: a device number in text or a fraction would address another device.
    const auto deviceID = strictUnsignedForKey(dictionary, kDeviceIDKey, std::numeric_limits<std::uint32_t>::max());
    deviceID_ = deviceID ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*deviceID)) : std::nullopt;
    moreInfo_ = dictionaryForKey(dictionary, kMoreInfoKey);

    // Fields that dictionary() never writes are reset on every load, so a copy starts with no
    // state, error or configuration.
    state_ = 0;
    errorMessage_.reset();
    configuration_.reset();
}
