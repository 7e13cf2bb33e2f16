// A file a client sends: the save panel (a fake chooser), the file written where the user chose,
// and the alerts (a fake presenter) when it cannot be.

#include "ClientDataFixture.h"
#include "FakeAlertPresenter.h"
#include "FakeFileSaveChooser.h"
#include "KTAlertPresenter.h"
#include "KTFileRepresentation.h"
#include "KTFileSaveChooser.h"
#include "KTLogCapture.h"
#include "TestSupport.h"
#include "ZipUtils.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora::test;

namespace {

// Builds the JSON a client sends for a file from a record holding the given optional name and
// data.
QByteArray fileMessage(const std::optional<QString>& name, const std::optional<QByteArray>& data)
{
    KTFileRepresentation record;
    record.setFilename(name);
    record.setData(data);
    return QJsonDocument(QJsonObject::fromVariantMap(record.dictionary())).toJson();
}

const QByteArray kContents = QByteArrayLiteral("MThd\x00\x00\x00\x06 a small song");

// The fixture installs its fake presenter and fake chooser as the shared instances and clears both
// on teardown, so later tests never reach these fakes.
class ReceivedFile : public ClientDataTest {
protected:
    ReceivedFile()
    {
        KTAlertPresenter::setShared(alerts);
        KTFileSaveChooser::setShared(chooser);
    }
    ~ReceivedFile() override
    {
        KTAlertPresenter::setShared(nullptr);
        KTFileSaveChooser::setShared(nullptr);
    }

    // Gives an empty string unless exactly one alert was shown, so a second alert also makes text
    // checks fail.
    QString informativeTextOfOnlyAlert() const
    {
        return alerts->alerts().size() == 1 ? alerts->alerts().first().informativeText : QString();
    }

    std::shared_ptr<FakeAlertPresenter> alerts = std::make_shared<FakeAlertPresenter>();
    std::shared_ptr<FakeFileSaveChooser> chooser = std::make_shared<FakeFileSaveChooser>();
    // Each test writes into its own temporary folder, which QTemporaryDir removes when the fixture
    // is destroyed.
    QTemporaryDir folder;
};

TEST_F(ReceivedFile, IsWrittenInflatedWhereTheUserChose)
{
    // The data is sent gzip-deflated, so the file must be inflated before it is written.
    transport.didReceiveFileRepData(fileMessage(QStringLiteral("song.mid"), ZipUtils::gzipDeflate(kContents)), client);
    ASSERT_EQ(chooser->suggestedNames(), QStringList{QStringLiteral("song.mid")});
    const QString path = folder.filePath(QStringLiteral("chosen name.mid"));
    chooser->confirm(path);
    // Polls for the file rather than checking straight after confirm.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(path); }));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), kContents);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("chosen name.mid")})
        << "nothing is left beside it";
    EXPECT_TRUE(alerts->alerts().isEmpty());
}

TEST_F(ReceivedFile, NameIsReducedToAPlainBaseName)
{
    struct Case {
        std::optional<QString> sent;
        QString offered;
    };
    // Any Windows or POSIX folder part is stripped. Control characters, NUL, bidi overrides and
    // isolates, zero-width characters, the byte order mark and tag characters are removed, while a
    // leading dot is kept. A name that ends up empty, or only . or .., becomes received-file.
    const Case cases[] = {
        {QStringLiteral("../../.config/autostart/evil.desktop"), QStringLiteral("evil.desktop")},
        {QStringLiteral("C:\\Users\\me\\tune.mid"), QStringLiteral("tune.mid")},
        {QStringLiteral("/etc/passwd"), QStringLiteral("passwd")},
        {QStringLiteral("bad\u0001na\u007Fme\nnl.txt"), QStringLiteral("badnamenl.txt")},
        {QStringLiteral("nul") + QChar(0) + QStringLiteral("cut.mid"), QStringLiteral("nulcut.mid")},
        {QStringLiteral("invoice\u202Efdp.exe"), QStringLiteral("invoicefdp.exe")},
        {QStringLiteral("zero\u200Bwidth\u200D\u2066isolated\u2069\uFEFF.mid") + QString::fromUcs4(U"\U000E0041", 1),
         QStringLiteral("zerowidthisolated.mid")},
        {QStringLiteral("\u202E.."), QStringLiteral("received-file")},
        {QStringLiteral(".hidden"), QStringLiteral(".hidden")},
        {QStringLiteral(""), QStringLiteral("received-file")},
        {QStringLiteral("."), QStringLiteral("received-file")},
        {QStringLiteral(".."), QStringLiteral("received-file")},
        {QStringLiteral("folder/.."), QStringLiteral("received-file")},
        {QStringLiteral("folder/"), QStringLiteral("received-file")},
        {std::nullopt, QStringLiteral("received-file")},
    };
    QStringList expected;
    for (const Case& c : cases) {
        transport.didReceiveFileRepData(fileMessage(c.sent, ZipUtils::gzipDeflate(kContents)), client);
        // Cancelling closes each panel, which a client needs before its next file is offered.
        chooser->cancel();
        expected.append(c.offered);
    }
    EXPECT_EQ(chooser->suggestedNames(), expected);
}

TEST_F(ReceivedFile, CancelWritesNothingAndSaysNothing)
{
    transport.didReceiveFileRepData(fileMessage(QStringLiteral("song.mid"), ZipUtils::gzipDeflate(kContents)), client);
    chooser->cancel();
    // Gives any late work 100 ms to run before checking that nothing was written or shown.
    processEventsFor(100);
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
    EXPECT_TRUE(alerts->alerts().isEmpty());
}

TEST_F(ReceivedFile, ASecondFileWhileTheClientsPanelIsOpenIsRefused)
{
    KTLogCapture log;
    const QByteArray message = fileMessage(QStringLiteral("song.mid"), ZipUtils::gzipDeflate(kContents));
    transport.didReceiveFileRepData(message, client);
    transport.didReceiveFileRepData(fileMessage(QStringLiteral("other.mid"), ZipUtils::gzipDeflate(kContents)), client);
    // Only the first file's panel waits, and the second file gets none.
    EXPECT_EQ(chooser->pendingCount(), 1);
    EXPECT_TRUE(log.systemContains(QStringLiteral("save panel for its last file is still open")));

    chooser->cancel();
    transport.didReceiveFileRepData(message, client);
    EXPECT_EQ(chooser->suggestedNames(), (QStringList{QStringLiteral("song.mid"), QStringLiteral("song.mid")}))
        << "once answered, the client may send again";
}

TEST_F(ReceivedFile, UnreadableRecordShowsTheErrorAndNoPanel)
{
    // A cut-off JSON object and a JSON array both fail to read as a file record.
    for (const QByteArray& message : {QByteArray("{\"filename\": "), QByteArray("[\"song.mid\"]")}) {
        SCOPED_TRACE(message.constData());
        // A fresh presenter for each message keeps the alert count at one per case.
        alerts = std::make_shared<FakeAlertPresenter>();
        KTAlertPresenter::setShared(alerts);
        transport.didReceiveFileRepData(message, client);
        ASSERT_EQ(alerts->alerts().size(), 1);
        EXPECT_EQ(alerts->alerts().first().messageText, QStringLiteral("Error recieving file."));
        EXPECT_TRUE(informativeTextOfOnlyAlert().startsWith(QStringLiteral("Rezerud encountered the following error ")));
        EXPECT_EQ(alerts->alerts().first().buttons, QStringList{QStringLiteral("OK")});
    }
    // Neither message opened a panel.
    EXPECT_EQ(chooser->pendingCount(), 0);
}

TEST_F(ReceivedFile, ContentsThatDoNotInflateAreReportedAsInvalid)
{
    // Dropping the last 12 bytes damages the gzip stream.
    QByteArray cut = ZipUtils::gzipDeflate(kContents).value();
    cut.chop(12);
    struct Case {
        const char* name;
        std::optional<QByteArray> data;
    };
    const Case cases[] = {
        {"not gzip", kContents},
        {"no data", std::nullopt},
        {"damaged gzip", cut},
        {"gzip magic and garbage", hex("1F 8B 08 00 DE AD BE EF 00 00")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts = std::make_shared<FakeAlertPresenter>();
        KTAlertPresenter::setShared(alerts);
        transport.didReceiveFileRepData(fileMessage(QStringLiteral("song.mid"), c.data), client);
        // A path is confirmed before the test waits, and still no file may appear in the folder.
        chooser->confirm(folder.filePath(QStringLiteral("song.mid")));
        ASSERT_TRUE(waitUntil([&] { return !alerts->alerts().isEmpty(); }));
        EXPECT_EQ(informativeTextOfOnlyAlert(), QStringLiteral("Rezerud encountered an invalid file format"));
        EXPECT_TRUE(QDir(folder.path()).isEmpty());
    }
}

TEST_F(ReceivedFile, WriteFailureIsReported)
{
    transport.didReceiveFileRepData(fileMessage(QStringLiteral("song.mid"), ZipUtils::gzipDeflate(kContents)), client);
    // The chosen path lies in a folder that doesn't exist, so the write fails and an alert
    // follows.
    chooser->confirm(folder.filePath(QStringLiteral("no such folder/song.mid")));
    ASSERT_TRUE(waitUntil([&] { return !alerts->alerts().isEmpty(); }));
    EXPECT_TRUE(informativeTextOfOnlyAlert().startsWith(QStringLiteral("Rezerud encountered the following error ")));
}

TEST_F(ReceivedFile, WithoutAPanelItIsLoggedAndNotSaved)
{
    // With no chooser and no presenter, the file can only be logged, and the alert for the
    // unreadable message goes to the log as well.
    KTFileSaveChooser::setShared(nullptr);
    KTAlertPresenter::setShared(nullptr);
    KTLogCapture log;
    transport.didReceiveFileRepData(fileMessage(QStringLiteral("song.mid"), ZipUtils::gzipDeflate(kContents)), client);
    transport.didReceiveFileRepData("nonsense", client);
    processEventsFor(100);
    EXPECT_TRUE(log.systemContains(QStringLiteral("no save panel")));
    EXPECT_TRUE(log.systemContains(QStringLiteral("alert (no presenter to show it)")));
}

TEST_F(ReceivedFile, FromAClientNotAcceptedIsDropped)
{
    // A null client is not accepted, so no panel opens.
    transport.didReceiveFileRepData(fileMessage(QStringLiteral("song.mid"), ZipUtils::gzipDeflate(kContents)), nullptr);
    EXPECT_EQ(chooser->pendingCount(), 0);
}

}  // namespace
