#pragma once
// The text form of Bluetooth UUIDs and identifiers that the transport keys its maps by.

#include <QString>
#include <QUuid>

namespace StringExtraction {

// Upper-case canonical text without braces ("293E27BA-4906-48DA-9D70-696E1C95BEBC").
QString representativeString(const QUuid& uuid);

}  // namespace StringExtraction
