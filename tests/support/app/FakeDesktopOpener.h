#pragma once
// A desktop opener for tests: records every URL and program it was asked to open, one line each
// ("url <url>", "start <program> <arguments...>"), and answers as the test sets it.

#include "KTDesktopOpener.h"

#include <QSet>
#include <QStringList>
#include <QUrl>

namespace velmora::test {

class FakeDesktopOpener : public KTDesktopOpener {
public:
    bool openURL(const QUrl& url) override;
    bool startProgram(const QString& program, const QStringList& arguments) override;

    QStringList calls() const { return calls_; }
    QList<QUrl> urls() const { return urls_; }
    void clear();

    // Whether URLs open (true unless set).
    void setOpensURLs(bool opens) { opensURLs_ = opens; }
    // Programs that cannot be started (none unless set).
    void setMissingPrograms(const QSet<QString>& programs) { missingPrograms_ = programs; }

private:
    QStringList calls_;
    QList<QUrl> urls_;
    bool opensURLs_ = true;
    QSet<QString> missingPrograms_;
};

}  // namespace velmora::test
