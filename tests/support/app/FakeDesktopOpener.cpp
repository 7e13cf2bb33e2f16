/*
 * Records each request as one call line and answers from settings the test chose; URL requests
 * also keep the URL itself.
 */
#include "FakeDesktopOpener.h"

namespace velmora::test {

bool FakeDesktopOpener::openURL(const QUrl& url)
{
    calls_ << QStringLiteral("url ") + url.toString(QUrl::FullyEncoded);
    urls_ << url;
    return opensURLs_;
}

bool FakeDesktopOpener::startProgram(const QString& program, const QStringList& arguments)
{
    calls_ << (QStringList{QStringLiteral("start"), program} + arguments).join(QLatin1Char(' '));
    return !missingPrograms_.contains(program);
}

void FakeDesktopOpener::clear()
{
    // The answer settings are kept, so a test can clear the record alone.
    calls_.clear();
    urls_.clear();
}

}  // namespace velmora::test
