/*
 * Centres a window by moving its frame rectangle, so the decorations count in the centring; with
 * no screen at all the window stays put.
 */
#include "KTWindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void KTWindowPlacement::centerOnScreen(QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}
