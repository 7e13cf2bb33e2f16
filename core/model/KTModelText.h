#pragma once
// Text forms shared by the descriptions of the mapping model's records.

#include <QList>
#include <QString>

namespace KTModelText {

// "(0.5, 1)": a position list as the descriptions show it.
QString numberListText(const QList<double>& numbers);

}  // namespace KTModelText
