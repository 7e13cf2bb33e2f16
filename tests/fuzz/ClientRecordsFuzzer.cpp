// The records a client describes itself and its files with, from JSON bytes: the client record (of
// the kind its "type" names, with its accepted file types) and a file in transit. A record read back
// from its own dictionary form equals it; the version comparison of what a client claims is a
// consistent order; a file's data inflates within the limit for files or not at all.
//
// Input: client description JSON, kPartSeparator, file record JSON.

#include "FuzzSupport.h"
#include "KTFileRepresentation.h"
#include "KTInputLimits.h"
#include "KTPeerDictionary.h"
#include "StringUtilities.h"
#include "VXClient.h"
#include "ZipUtils.h"

using namespace velmora::fuzz;

namespace {

void checkVersions(const QString& a, const QString& b)
{
    const int forward = Utilities::compareToVersion(a, b);
    FUZZ_CHECK(forward >= -1 && forward <= 1);
    FUZZ_CHECK(Utilities::compareToVersion(b, a) == -forward);
    FUZZ_CHECK(Utilities::compareToVersion(a, a) == 0);
    FUZZ_CHECK(Utilities::isNewerThanVersion(a, b) == (forward > 0));
    for (std::int64_t count = 0; count <= 3; ++count) {
        if (const auto main = Utilities::getMainVersionWithIntegerCount(a, count))
            FUZZ_CHECK(main->count(QLatin1Char('.')) == count - 1);
        (void)Utilities::needsToUpdateToVersion(a, b, count);
    }
}

void clientRecord(const QByteArray& json)
{
    const auto dictionary = KTPeerDictionary::dictionaryFromJSON(json, "client description");
    if (!dictionary)
        return;
    const auto client = VXClient::clientFromDictionary(*dictionary);
    FUZZ_CHECK(client != nullptr);
    FUZZ_CHECK(client->kindName() == VXClient::classNameFromType(client->kindName()));
    const auto copy = client->copy();
    FUZZ_CHECK(copy->kindName() == client->kindName());
    FUZZ_CHECK(client->isEqualToClient(copy));
    const QString claimed = QStringLiteral("2.1");
    checkVersions(client->apiVersion().value_or(QString()), claimed);
    checkVersions(client->apiVersion().value_or(QString()), client->version().value_or(QString()));
}

void fileRecord(const QByteArray& json)
{
    const auto dictionary = KTPeerDictionary::dictionaryFromJSON(json, "file record");
    if (!dictionary)
        return;
    KTFileRepresentation file;
    file.initFromDictionary(*dictionary);
    KTFileRepresentation readBack;
    readBack.initFromDictionary(file.dictionary());
    FUZZ_CHECK(readBack.filename() == file.filename() && readBack.data() == file.data());
    if (file.data() && ZipUtils::isGzipData(*file.data())) {
        const auto contents = ZipUtils::gzipInflate(*file.data(), KTInputLimits::kMaxInflatedFile);
        FUZZ_CHECK(!contents || static_cast<std::size_t>(contents->size()) <= KTInputLimits::kMaxInflatedFile);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QList<QByteArray> parts = splitParts({data, size}, 2);
    clientRecord(parts.at(0));
    fileRecord(parts.at(1));
    return 0;
}
