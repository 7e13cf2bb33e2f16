#pragma once
// Readable failure messages for Qt texts (a QStringList prints as a list of these).

#include <QString>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
