/*
 * Holds one value point of a range container: a range position mapped to a MIDI value, with an
 * optional title, an enable flag, a transition time, optional extra data and a multi-axis position
 * for radial use. The dictionary form is written from the fields and read back through the
 * KTPeerDictionary helpers, which refuse wrongly typed entries. Each refused or missing entry
 * falls back to a default. The radial accessors pad the multi-axis position to two entries before
 * they touch it. The length lives inside the extra data rather than in its own field.
 */
#include "KTMidiRangeValue.h"

#include "KTModelText.h"
#include "KTPeerDictionary.h"

#include <algorithm>
#include <cmath>

namespace {

// Both dictionary() and initFromDictionary() use these keys, so renaming one changes the stored
// form and breaks reading older dictionaries.
const QString kRangePosition = QStringLiteral("rangePosition");
const QString kValueValue = QStringLiteral("value");
const QString kValueTitle = QStringLiteral("title");
const QString kIsEnabled = QStringLiteral("isEnabled");
const QString kTransitionTime = QStringLiteral("transitionTime");
const QString kValueAdditionalData = QStringLiteral("additionalData");
const QString kMultiRangePosition = QStringLiteral("multiRangePosition");
const QString kValueLength = QStringLiteral("Length");

QVariantList toVariantList(const QList<double>& numbers)
{
    QVariantList list;
    list.reserve(numbers.size());
    for (double number : numbers)
        list.append(number);
    return list;
}

// The whole list or nothing: dropping one bad coordinate would shift y into x.
std::optional<QList<double>> numberList(const QVariantList& list)
{
    QList<double> numbers;
    numbers.reserve(list.size());
    for (const QVariant& element : list) {
        const auto number = KTPeerDictionary::doubleValue(element);
        // The refusal is reported under the multiRangePosition key, not per element. For example,
        // [0.5, "x"] yields nothing.
        if (!number) {
            KTPeerDictionary::reportRefused(kMultiRangePosition, element);
            return std::nullopt;
        }
        numbers.append(*number);
    }
    return numbers;
}

}  // namespace

std::shared_ptr<KTMidiRangeValue> KTMidiRangeValue::valueFromDictionary(const QVariantMap& dictionary)
{
    return KTSerializeableFromDictionary<KTMidiRangeValue>(dictionary);
}

std::shared_ptr<KTMidiRangeValue> KTMidiRangeValue::valueWithRangePosition(double rangePosition, quint64 value)
{
    return valueWithRangePosition(rangePosition, value, 0.0);
}

std::shared_ptr<KTMidiRangeValue> KTMidiRangeValue::valueWithRangePosition(double rangePosition, quint64 value,
                                                                           double transitionTime)
{
    // Fields not set here keep their member defaults.
    auto point = std::make_shared<KTMidiRangeValue>();
    point->rangePosition_ = rangePosition;
    point->value_ = value;
    point->transitionTime_ = transitionTime;
    return point;
}

QVariantMap KTMidiRangeValue::dictionary() const
{
    QVariantMap dictionary;
    dictionary.insert(kRangePosition, rangePosition_);
    dictionary.insert(kValueValue, value_);
    // Title and extra data are written only when present, so an absent one reads back as absent
    // rather than empty.
    if (title_)
        dictionary.insert(kValueTitle, *title_);
    dictionary.insert(kIsEnabled, isEnabled_);
    dictionary.insert(kTransitionTime, transitionTime_);
    if (additionalData_)
        dictionary.insert(kValueAdditionalData, *additionalData_);
    // Always written, as an empty list when there is no multi-axis position.
    dictionary.insert(kMultiRangePosition, toVariantList(multiRangePosition_));
    return dictionary;
}

void KTMidiRangeValue::initFromDictionary(const QVariantMap& dictionary)
{
    using namespace KTPeerDictionary;
    // Missing or refused entries fall back to position 0, value 0, enabled true and transition
    // time 0.
    rangePosition_ = doubleForKey(dictionary, kRangePosition).value_or(0.0);
    value_ = unsignedForKey(dictionary, kValueValue).value_or(0);
    title_ = textForKey(dictionary, kValueTitle);
    isEnabled_ = boolForKey(dictionary, kIsEnabled).value_or(true);
    const double time = doubleForKey(dictionary, kTransitionTime).value_or(0.0);
    // An out-of-range time is stored at the nearer bound, ±kMaxTransitionTime, instead of being
    // refused.
    transitionTime_ = std::clamp(time, -kMaxTransitionTime, kMaxTransitionTime);
    additionalData_ = dictionaryForKey(dictionary, kValueAdditionalData);
    // Cleared first, so a missing or refused list leaves the position empty instead of keeping
    // earlier contents.
    multiRangePosition_.clear();
    if (const auto list = listForKey(dictionary, kMultiRangePosition)) {
        if (const auto numbers = numberList(*list))
            multiRangePosition_ = *numbers;
    }
}

std::shared_ptr<KTMidiRangeValue> KTMidiRangeValue::copy() const
{
    return KTSerializeableCopy(*this);
}

void KTMidiRangeValue::alignMultiPositions()
{
    // Pads with -1.0 up to two entries: [0.3] becomes [0.3, -1.0] and [] becomes [-1.0, -1.0].
    // Longer lists are left alone. Because of this, even the radialX() and radialY() getters can
    // change the stored list.
    while (multiRangePosition_.size() < 2)
        multiRangePosition_.append(-1.0);
}

double KTMidiRangeValue::radialX()
{
    alignMultiPositions();
    return multiRangePosition_.at(0);
}

double KTMidiRangeValue::radialY()
{
    alignMultiPositions();
    return multiRangePosition_.at(1);
}

void KTMidiRangeValue::setRadialX(double x)
{
    alignMultiPositions();
    multiRangePosition_[0] = x;
}

void KTMidiRangeValue::setRadialY(double y)
{
    alignMultiPositions();
    multiRangePosition_[1] = y;
}

double KTMidiRangeValue::length() const
{
    // Gives -1.0 when there is no extra data, no Length entry, or an entry that is not a number.
    if (!additionalData_)
        return -1.0;
    const auto it = additionalData_->constFind(kValueLength);
    if (it == additionalData_->constEnd())
        return -1.0;
    return KTPeerDictionary::doubleValue(*it).value_or(-1.0);
}

void KTMidiRangeValue::setLength(double length)
{
    // Creates the map when it is absent, so the length is kept and appears in the dictionary form.
    if (!additionalData_)
        additionalData_ = QVariantMap();
    additionalData_->insert(kValueLength, length);
}

bool KTMidiRangeValue::isEqualRangeValue(const KTMidiRangeValue& other) const
{
    // Title and extra data, length included, are not compared, so points that differ only there
    // count as equal.
    return rangePosition_ == other.rangePosition_ && value_ == other.value_
           && transitionTime_ == other.transitionTime_ && multiRangePosition_ == other.multiRangePosition_
           && isEnabled_ == other.isEnabled_;
}

QString KTMidiRangeValue::description() const
{
    // Range position and transition time are shown with one decimal.
    return QStringLiteral("position: %1, value:%2, transitionTime:%3, multiRangePosition:%4")
        .arg(rangePosition_, 0, 'f', 1)
        .arg(value_)
        .arg(transitionTime_, 0, 'f', 1)
        .arg(KTModelText::numberListText(multiRangePosition_));
}
