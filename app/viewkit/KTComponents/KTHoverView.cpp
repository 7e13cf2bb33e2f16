/*
 * Turns enter, leave and left mouse events into hover state and clicks for subclasses, which
 * supply updateAppearance, clickedInside and, optionally, reactsToPointer.
 */
#include "KTHoverView.h"

#include "KTAccessibility.h"

#include <QMouseEvent>

KTHoverView::KTHoverView(QWidget* parent) : QWidget(parent)
{
    KTAccessibility::install();
}

void KTHoverView::activate()
{
    if (reactsToPointer())
        clickedInside();
}

void KTHoverView::setHovered(bool hovered)
{
    isHovered_ = hovered;
    updateAppearance();
    setCursor(hovered ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void KTHoverView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (reactsToPointer())
        setHovered(true);
}

void KTHoverView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // Leaving unlights even a view that no longer reacts, so none stays lit.
    setHovered(false);
}

void KTHoverView::mousePressEvent(QMouseEvent* event)
{
    event->setAccepted(event->button() == Qt::LeftButton && reactsToPointer());
}

void KTHoverView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !reactsToPointer()) {
        event->ignore();
        return;
    }
    // A release dragged outside the bounds is no click.
    if (rect().contains(event->position().toPoint()))
        clickedInside();
}
