#pragma once
// The building blocks the older screens' interfaces are made of: a transparent root with a
// centred column, and the text fields, buttons and progress bars placed in it. Each screen's
// loadView lays out its own interface from these.

#include <QString>
#include <QVBoxLayout>
#include <QWidget>

class VXButton;
class VXProgressIndicator;
class VXTextField;

namespace VXScreenLayout {

// Text sizes of the interfaces, in points.
inline constexpr double kTitleSize = 17;
inline constexpr double kBodySize = 12;
inline constexpr double kButtonTextSize = 12;
// The buttons' size: the skin's bezel is made for it.
inline constexpr QSize kButtonSize{150, 30};

// A user-visible text from the string table, the English text as its key.
QString localized(const char* text);

// Keeps filled covering host (its parent) whenever host is resized, from now on.
void fillHost(QWidget* host, QWidget* filled);

// A root view (or the given one) holding a centred column; returns the column.
QVBoxLayout* column(QWidget* root);
VXTextField* addText(QVBoxLayout* column, const QString& text, double pointSize, Qt::Alignment alignment = Qt::AlignHCenter);
VXButton* addButton(QVBoxLayout* column, const QString& title);
// Several buttons side by side, centred.
QList<VXButton*> addButtonRow(QVBoxLayout* column, const QStringList& titles);
VXProgressIndicator* addProgressBar(QVBoxLayout* column);

}  // namespace VXScreenLayout
