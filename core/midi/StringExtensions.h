#pragma once
// Text helpers of the MIDI engine's module. A character set is a test on one Unicode scalar.
// only() works on characters as a reader sees them (grapheme clusters): one made of a single scalar
// is kept when the set holds it; one made of several (a letter with a combining mark, CR LF) is
// dropped. removing() works on scalars.

#include <QString>

#include <functional>

namespace StringExtensions {

using CharacterSet = std::function<bool(char32_t scalar)>;

// The scalars of characters.
CharacterSet characterSet(const QString& characters);
// Letters, marks and numbers of every script.
CharacterSet alphanumerics();

// The text between two double quotes.
QString quoted(const QString& text);
QString only(const QString& text, const CharacterSet& set);
QString onlyCharacters(const QString& text, const QString& characters);
QString onlyAlphanumerics(const QString& text);
// The text without the scalars of the set.
QString removing(const QString& text, const CharacterSet& set);
QString removingCharacters(const QString& text, const QString& characters);

}  // namespace StringExtensions
