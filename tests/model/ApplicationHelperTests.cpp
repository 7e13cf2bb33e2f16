/*
 * Checks the application and file-location helpers: version and build numbers set by the build,
 * the system description read from os-release files plus the kernel version, the user's folders,
 * and directory checks and creation. The os-release and directory cases run in a temporary
 * directory; only the final system-version comparison reads this machine's files.
 */
#include "FileManagerExtensions.h"
#include "KTAdditions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(ApplicationInfo, VersionAndBuildNumberComeFromTheBuild)
{
    const auto version = KTAdditions::versionNumber();
    ASSERT_TRUE(version.has_value());
    // The version must be exactly three dot-separated numbers.
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(*version).hasMatch()) << version->toStdString();
    // The number the build was configured with: given, else the checkout's commit count, else 1.
    const QString configured = QStringLiteral(VELMORA_TEST_BUILD_NUMBER);
    ASSERT_FALSE(configured.isEmpty());
    EXPECT_EQ(KTAdditions::buildNumber(), std::optional<QString>(configured));
}

TEST(ApplicationInfo, SystemVersionIsTheDistributionsPrettyNameAndTheKernel)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString system = dir.filePath("etc-os-release");
    const QString vendor = dir.filePath("usr-lib-os-release");
    auto write = [](const QString& path, const QByteArray& content) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    };
    write(vendor, "PRETTY_NAME=\"Vendor Linux 1\"\n");
    // A system file that exists is used even when it gives no name: the empty and similar-key
    // cases give nullopt instead of the vendor's name, which is read only when the system file is
    // missing. Only the exact PRETTY_NAME key counts; single or double quotes are stripped and
    // backslash escapes resolved.
    const struct {
        const char* name;
        std::optional<QByteArray> systemContent;  // nothing: the system's file is missing
        std::optional<QString> expected;
    } cases[] = {
        {"double quotes", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n",
         QString("Debian GNU/Linux 12 (bookworm)")},
        {"single quotes", "PRETTY_NAME='Ubuntu 22.04.4 LTS'\n", QString("Ubuntu 22.04.4 LTS")},
        {"bare", "ID=arch\nPRETTY_NAME=Arch\n", QString("Arch")},
        {"escaped quote", "PRETTY_NAME=\"A \\\"B\\\" C\"\n", QString("A \"B\" C")},
        {"similar key only", "NAME=Debian\nMY_PRETTY_NAME=x\n", std::nullopt},
        {"empty", "PRETTY_NAME=\"\"\n", std::nullopt},
        {"the system's file missing: the vendor's", std::nullopt, QString("Vendor Linux 1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing first means the missing-file case sees no system file even after earlier cases
        // wrote one.
        QFile::remove(system);
        if (c.systemContent)
            write(system, *c.systemContent);
        EXPECT_EQ(KTAdditions::prettyNameFromOsRelease({system, vendor}), c.expected);
    }
    EXPECT_EQ(KTAdditions::prettyNameFromOsRelease({dir.filePath("missing")}), std::nullopt);

    // This machine's: its os-release and its kernel.
    const std::optional<QString> distribution =
        KTAdditions::prettyNameFromOsRelease({QStringLiteral("/etc/os-release"), QStringLiteral("/usr/lib/os-release")});
    const QString kernel = QStringLiteral("Linux ") + QSysInfo::kernelVersion();
    // The description is the distribution name, a comma and "Linux " with the kernel version, or
    // the kernel part alone when no name is found.
    const QString expected = distribution ? *distribution + QStringLiteral(", ") + kernel : kernel;
    EXPECT_EQ(KTAdditions::systemVersion().value_or(QStringLiteral("(nothing)")).toStdString(), expected.toStdString());
}

TEST(FileLocations, FoldersOfTheUser)
{
    EXPECT_EQ(Extensions::cachesURL(),
              QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)));
    EXPECT_TRUE(Extensions::cachesURL().isLocalFile());
    const QString documents = Extensions::localDocumentsDirectoryURL().toLocalFile();
    // Both folders are fixed subfolders of the documents directory.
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
    // Missing parent folders are created too, as the nested a/b/c path shows.
    EXPECT_TRUE(Extensions::checkForDictionaryAndCreateIfNeeded(nested));
    EXPECT_TRUE(QFileInfo(nested.toLocalFile()).isDir());
    // A regular file, or a path beneath one, makes the check fail.
    EXPECT_FALSE(Extensions::checkForDictionaryAndCreateIfNeeded(QUrl::fromLocalFile(filePath)));
    EXPECT_FALSE(Extensions::checkForDictionaryAndCreateIfNeeded(QUrl::fromLocalFile(filePath + "/below")));

    EXPECT_FALSE(Extensions::isNotDirectoryAtURL(existing));
    EXPECT_FALSE(Extensions::isNotDirectoryAtURL(nested));
    EXPECT_TRUE(Extensions::isNotDirectoryAtURL(QUrl::fromLocalFile(filePath)));
    EXPECT_TRUE(Extensions::isNotDirectoryAtURL(QUrl::fromLocalFile(dir.filePath("missing"))));
    // A symbolic link to a directory counts as not a directory.
    EXPECT_TRUE(Extensions::isNotDirectoryAtURL(QUrl::fromLocalFile(dir.filePath("link"))));
}

}  // namespace
