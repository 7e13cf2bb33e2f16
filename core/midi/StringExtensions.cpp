/*
 * Builds scalar tests and filters text with them: only() keeps whole grapheme clusters of a single
 * scalar that the test accepts, removing() drops accepted scalars one at a time.
 */
#include "StringExtensions.h"

#include <QChar>
#include <QSet>
#include <QTextBoundaryFinder>

#include <array>

namespace StringExtensions {

CharacterSet characterSet(const QString& characters)
{
    // The scalars are copied into a set that the returned test captures by value; an empty string
    // gives a test that accepts nothing.
    QSet<char32_t> scalars;
    for (const uint scalar : characters.toUcs4())
        scalars.insert(scalar);
    return [scalars](char32_t scalar) { return scalars.contains(scalar); };
}

CharacterSet alphanumerics()
{
    return [](char32_t scalar) {
        switch (QChar::category(scalar)) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
            return true;
        default:
            return false;
        }
    };
}

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString only(const QString& text, const CharacterSet& set)
{
    QString kept;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // toNextBoundary returns -1 once the text is exhausted; each step yields the cluster between
    // the previous boundary and this one.
    while (finder.toNextBoundary() >= 0) {
        const qsizetype end = finder.position();
        const QString character = text.mid(start, end - start);
        const QList<uint> scalars = character.toUcs4();
        // A multi-scalar cluster is dropped even if each scalar is in the set: e followed by
        // U+0301 goes, while precomposed U+00E9 stays if accepted.
        if (scalars.size() == 1 && set(scalars[0]))
            kept += character;
        start = end;
    }
    return kept;
}

QString onlyCharacters(const QString& text, const QString& characters)
{
    return only(text, characterSet(characters));
}

QString onlyAlphanumerics(const QString& text)
{
    return only(text, alphanumerics());
}

QString removing(const QString& text, const CharacterSet& set)
{
    QString kept;
    // toUcs4 joins surrogate pairs, so a scalar outside the BMP is tested once and rebuilt whole.
    for (const uint scalar : text.toUcs4()) {
        if (!set(scalar))
            kept += QString::fromUcs4(std::array<char32_t, 1>{scalar}.data(), 1);
    }
    return kept;
}

QString removingCharacters(const QString& text, const QString& characters)
{
    return removing(text, characterSet(characters));
}

}  // namespace StringExtensions
