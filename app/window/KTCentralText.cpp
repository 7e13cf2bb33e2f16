/*
 * Looks up interface text under one fixed translation context and fills "%@" placeholders, in
 * order, into the translated format.
 */
#include "KTCentralText.h"

#include <QCoreApplication>

QString KTCentralText(const char* english)
{
    return QCoreApplication::translate("Velmora", english);
}

QString KTCentralFormat(const char* englishFormat, const QStringList& arguments)
{
    const QString format = KTCentralText(englishFormat);
    QString result;
    qsizetype from = 0;
    for (const QString& argument : arguments) {
        const qsizetype at = format.indexOf(QLatin1String("%@"), from);
        if (at < 0)
            break;
        // Arguments are inserted as they are: a "%@" inside one is not filled again.
        result += QStringView(format).mid(from, at - from);
        result += argument;
        from = at + 2;
    }
    // Arguments beyond the placeholders are dropped and placeholders beyond the arguments stay as
    // typed, so "%@ of %@" with ["a"] gives "a of %@".
    result += QStringView(format).mid(from);
    return result;
}
