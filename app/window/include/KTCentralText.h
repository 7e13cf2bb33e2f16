#pragma once
// The program's user-visible texts: looked up in its string table with the English text as the key,
// and formats whose "%@" placeholders are filled in order.

#include <QString>
#include <QStringList>

// The text for the English key.
QString KTCentralText(const char* english);
// The looked-up format with each "%@" replaced, in order, by the next argument.
QString KTCentralFormat(const char* englishFormat, const QStringList& arguments);
