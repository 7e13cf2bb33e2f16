#include "FileManagerExtensions.h"
#include "KTAdditions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(ApplicationInfo, VersionAndBuildNumberComeFromTheBuild)
{
    const auto version = KTAdditions::versionNumber();
    ASSERT_TRUE(version.has_value());
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(*version).hasMatch()) << version->toStdString();
    // The number the build was configured with: given, else the checkout's commit count, else 1.
    const QString configured = QStringLiteral(VELMORA_TEST_BUILD_NUMBER);
    ASSERT_FALSE(configured.isEmpty());
    EXPECT_EQ(KTAdditions::buildNumber(), std::optional<QString>(configured));
}

TEST(ApplicationInfo, SystemVersionIsVersionIdOfOsRelease)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char* name;
        QByteArray content;
        std::optional<QString> expected;
    } cases[] = {
        {"double quotes", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n", QString("12")},
        {"single quotes", "VERSION_ID='22.04'\n", QString("22.04")},
        {"bare", "ID=arch\nVERSION_ID=2024.01.01\n", QString("2024.01.01")},
        {"escaped quote", "VERSION_ID=\"1\\\"2\"\n", QString("1\"2")},
        {"similar key only", "VERSION_CODENAME=bookworm\nMY_VERSION_ID=3\n", std::nullopt},
        {"empty file", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("os-release");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        EXPECT_EQ(KTAdditions::versionIDFromOsRelease(path), c.expected);
    }
    EXPECT_EQ(KTAdditions::versionIDFromOsRelease(dir.filePath("missing")), std::nullopt);
    EXPECT_EQ(KTAdditions::systemVersion(), KTAdditions::versionIDFromOsRelease("/etc/os-release"));
}

TEST(FileLocations, FoldersOfTheUser)
{
    EXPECT_EQ(Extensions::cachesURL(),
              QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)));
    EXPECT_TRUE(Extensions::cachesURL().isLocalFile());
    const QString documents = Extensions::localDocumentsDirectoryURL().toLocalFile();
    EXPECT_EQ(Extensions::arrangmentsURL().toLocalFile(), QDir(documents).filePath("Arrangements"));
    EXPECT_EQ(Extensions::macrosURL().toLocalFile(), QDir(documents).filePath("Macros"));
}

TEST(FileLocations, DirectoryChecksAndCreation)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QUrl existing = QUrl::fromLocalFile(dir.path());
    const QUrl nested = QUrl::fromLocalFile(dir.filePath("a/b/c"));
    const QString filePath = dir.filePath("file");
    QFile file(filePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QFile::link(dir.path(), dir.filePath("link")));

    EXPECT_TRUE(Extensions::checkForDictionaryAndCreateIfNeeded(existing));
    EXPECT_TRUE(Extensions::checkForDictionaryAndCreateIfNeeded(nested));
    EXPECT_TRUE(QFileInfo(nested.toLocalFile()).isDir());
    EXPECT_FALSE(Extensions::checkForDictionaryAndCreateIfNeeded(QUrl::fromLocalFile(filePath)));
    EXPECT_FALSE(Extensions::checkForDictionaryAndCreateIfNeeded(QUrl::fromLocalFile(filePath + "/below")));

    EXPECT_FALSE(Extensions::isNotDirectoryAtURL(existing));
    EXPECT_FALSE(Extensions::isNotDirectoryAtURL(nested));
    EXPECT_TRUE(Extensions::isNotDirectoryAtURL(QUrl::fromLocalFile(filePath)));
    EXPECT_TRUE(Extensions::isNotDirectoryAtURL(QUrl::fromLocalFile(dir.filePath("missing"))));
    EXPECT_TRUE(Extensions::isNotDirectoryAtURL(QUrl::fromLocalFile(dir.filePath("link"))));
}

}  // namespace
