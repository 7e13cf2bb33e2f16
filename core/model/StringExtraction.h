#pragma once
// The text form of Bluetooth UUIDs and identifiers that the transport keys its maps by, and of data
// in log lines.

#include <QByteArrayView>
#include <QString>
#include <QUuid>

namespace StringExtraction {

// Upper-case canonical text without braces ("293E27BA-4906-48DA-9D70-696E1C95BEBC").
QString representativeString(const QUuid& uuid);

// Data as a log line shows it: "<7b227622 3a22322e 31227d>", hexadecimal in groups of four bytes.
// Longer than kDataDescriptionWholeBytes, it is cut to its first and last bytes with its length:
// "{length = 100, bytes = 0x7b227622 ... 7d7c7c}", so that a line stays short whatever a peer sends.
constexpr qsizetype kDataDescriptionWholeBytes = 32;
QString dataDescription(QByteArrayView data);

}  // namespace StringExtraction
