/*
 * Formats a QUuid as upper-case hyphenated text without braces, the key form the transport's maps
 * use.
 */
#include "StringExtraction.h"

namespace StringExtraction {

QString representativeString(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

}  // namespace StringExtraction
