/*
 * Formats a list of numbers as text such as "(0.5, 1)".
 */
#include "KTModelText.h"

#include <QStringList>

namespace KTModelText {

QString numberListText(const QList<double>& numbers)
{
    QStringList parts;
    parts.reserve(numbers.size());
    for (double number : numbers)
        parts << QString::number(number);
    // An empty list gives "()"; each number uses QString::number's default 'g' form.
    return QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

}  // namespace KTModelText
