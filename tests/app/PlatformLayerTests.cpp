// The program's platform layers that need no outside service: the message-box alert presenter, the
// save panel, the feedback mail and the one-instance lock.

#include "KTAlertPresenterQt.h"
#include "KTFeedbackMail.h"
#include "KTFileSaveChooserQt.h"
#include "KTSingleInstance.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using velmora::test::waitUntil;

namespace {

TEST(AlertPresenterQt, ShowsTheAlertOverTheWindowWithoutWaitingAndAnswersWithTheChosenButton)
{
    QWidget window;
    window.show();
    KTAlertPresenterQt presenter([&] { return &window; });
    std::optional<int> answer;
    presenter.presentAlert(KTAlert{QStringLiteral("Update required."), QStringLiteral("<b>not markup</b>"),
                                   {QStringLiteral("Update"), QStringLiteral("Later")}},
                           [&](int index) { answer = index; });
    // Returned at once, the box open over the window.
    QMessageBox* box = presenter.lastBox();
    ASSERT_TRUE(box);
    EXPECT_FALSE(answer);
    EXPECT_EQ(box->parentWidget(), &window);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    ASSERT_EQ(box->buttons().size(), 2);
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Update"));
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == QStringLiteral("Later"))
            button->click();
    }
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer, 1);

    // Closed without a choice: the last button, where Cancel goes. No buttons given: one "OK".
    answer.reset();
    presenter.presentAlert(KTAlert{QStringLiteral("Saved."), QString(), {}}, [&](int index) { answer = index; });
    ASSERT_TRUE(presenter.lastBox());
    EXPECT_EQ(presenter.lastBox()->buttons().size(), 1);
    presenter.lastBox()->reject();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer, 0);
}

TEST(FileSaveChooserQt, OffersTheNameAndAnswersWithThePathOrACancel)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    KTFileSaveChooserQt chooser([] { return nullptr; });
    std::optional<std::optional<QString>> answer;
    chooser.chooseSaveLocation(QStringLiteral("preset.json"), [&](const std::optional<QString>& path) { answer = path; });
    QFileDialog* dialog = chooser.lastDialog();
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(answer);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setDirectory(folder.path());
    dialog->selectFile(folder.filePath(QStringLiteral("preset.json")));
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, folder.filePath(QStringLiteral("preset.json")));

    answer.reset();
    chooser.chooseSaveLocation(QStringLiteral("other.json"), [&](const std::optional<QString>& path) { answer = path; });
    chooser.lastDialog()->reject();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::nullopt);
}

TEST(FeedbackMail, BodyTheNewestPartOfTheLogAndAnEncodedLink)
{
    EXPECT_EQ(KTFeedbackMail::bodyText(QStringLiteral("1.0.0"), std::nullopt, QStringLiteral("12")),
              QStringLiteral("Velmora Rezerud Version 1.0.0 build \nOS Version 12"));
    EXPECT_EQ(KTFeedbackMail::bodyWithLog(QStringLiteral("B"), std::nullopt), QStringLiteral("B"));
    EXPECT_EQ(KTFeedbackMail::bodyWithLog(QStringLiteral("B"), QStringLiteral("L")), QStringLiteral("B\n\n-----\nL"));

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("CentralLogs.log"));
    EXPECT_EQ(KTFeedbackMail::logTail(path), std::nullopt);

    // A long log: only its newest 8 KiB, cut at a whole character (ü is two bytes, the cut falls
    // inside one), with the marker in front.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray old = QByteArray("old line\n").repeated(2000);
    const QByteArray newest = QString(QStringLiteral("ü")).repeated(KTFeedbackMail::kMaxLogBytes / 2).toUtf8() + "END";
    file.write(old + "x" + newest);
    file.close();
    const std::optional<QString> tail = KTFeedbackMail::logTail(path);
    ASSERT_TRUE(tail);
    EXPECT_TRUE(tail->startsWith(QStringLiteral("…\nü")));
    EXPECT_TRUE(tail->endsWith(QStringLiteral("üEND")));
    EXPECT_LE(tail->mid(2).toUtf8().size(), KTFeedbackMail::kMaxLogBytes);
    EXPECT_FALSE(tail->contains(QStringLiteral("old line")));

    // A short log is kept whole; one that is not UTF-8 is left out.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("short\n");
    file.close();
    EXPECT_EQ(KTFeedbackMail::logTail(path), QStringLiteral("short\n"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("bad \xff\xfe bytes");
    file.close();
    EXPECT_EQ(KTFeedbackMail::logTail(path), std::nullopt);

    const QString body = QStringLiteral("a & b = c + d # 100% \"q\"?\nnext line");
    const QUrl url = KTFeedbackMail::mailURL(QStringLiteral("support@velmoraapps.com"), QStringLiteral("Velmora Rezerud Feedback"), body);
    ASSERT_TRUE(url.isValid());
    const QByteArray encoded = url.toEncoded();
    EXPECT_TRUE(encoded.startsWith("mailto:support@velmoraapps.com?SUBJECT=Velmora%20Rezerud%20Feedback&BODY=")) << encoded.toStdString();
    EXPECT_EQ(encoded.count('&'), 1);
    EXPECT_FALSE(encoded.contains(' '));
    EXPECT_TRUE(encoded.contains("%0D%0Anext"));
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("BODY"), QUrl::FullyDecoded), QStringLiteral("a & b = c + d # 100% \"q\"?\r\nnext line"));
}

// A start while the running program ends: that one still holds the lock and listens on its socket
// while its termination runs, but its main loop no longer answers. A thread plays it here: it takes
// the lock and listens as the program does, and lets go of both, without answering, once the later
// start's request waits on its socket.
TEST(SingleInstance, AStartWhileTheRunningOneEndsTakesOverOnceItHasEnded)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    KTSingleInstance later(folder.path());

    const int lock = ::open(QFile::encodeName(later.lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(later.socketPath());
    ASSERT_LT(static_cast<std::size_t>(socketPath.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.constData(), static_cast<std::size_t>(socketPath.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    bool requestWaited = false;
    std::thread ending([&] {
        // A connection waiting to be accepted makes the listening socket readable.
        pollfd waiting{listener, POLLIN, 0};
        requestWaited = ::poll(&waiting, 1, 60000) == 1;
        ::close(listener);
        ::close(lock);
    });
    const KTSingleInstance::Outcome outcome = later.claim({});
    ending.join();
    EXPECT_TRUE(requestWaited);
    EXPECT_EQ(outcome, KTSingleInstance::Outcome::first) << later.detail().toStdString();
}

}  // namespace
