#pragma once
// User-visible texts: the English text is the key into the string table.

#include <QCoreApplication>
#include <QString>

inline QString KTLocalizedString(const char* englishText)
{
    return QCoreApplication::translate("Velmora", englishText);
}
