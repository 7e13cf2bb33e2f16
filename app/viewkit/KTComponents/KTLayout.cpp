/*
 * Builds the kit's two layout helpers. One stacks a background and a content layout in a single
 * zero-margin grid cell. The other makes a widget that stretches along one axis to fill free room.
 */
#include "KTLayout.h"

#include <QGridLayout>

namespace KTLayout {

void setBackgroundAndContent(QWidget* view, QWidget* background, QLayout* content)
{
    auto* grid = new QGridLayout(view);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(background, 0, 0);
    grid->addLayout(content, 0, 0);
    // Both share cell 0,0, so lowering the background keeps the content's widgets drawn and
    // clickable above it.
    background->lower();
}

QWidget* makeSpacer(Qt::Orientation orientation)
{
    auto* spacer = new QWidget;
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    if (orientation == Qt::Horizontal) {
        policy.setHorizontalPolicy(QSizePolicy::Expanding);
        policy.setHorizontalStretch(1);
    } else {
        policy.setVerticalPolicy(QSizePolicy::Expanding);
        policy.setVerticalStretch(1);
    }
    spacer->setSizePolicy(policy);
    return spacer;
}

}  // namespace KTLayout
