/*
 * Implements the view-kit test helpers. render draws a view into an image pre-filled with the
 * palette's window background. over and near blend and compare colours. Enter and leave events are
 * sent straight to the view, while presses and releases go through QTest to the top-level window's
 * QWindow. ManualScheduler keeps its queued tasks in a vector against a virtual clock, and only
 * advance moves that clock and runs what is due.
 */
#include "ViewKitTestSupport.h"

#include "KTPalette.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

namespace viewkit::test {

QImage render(QWidget* view, qreal scale)
{
    // Drawn as a shown window draws it (views with an alpha draw through their effect only then),
    // kept off any screen.
    if (view->isWindow() && !view->isVisible()) {
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->show();
    }
    // Delivers pending events, such as those from show(), so the view's state is settled before
    // drawing.
    QCoreApplication::sendPostedEvents();
    // The image has scale times as many device pixels, and its pixel ratio makes drawing use view
    // coordinates. At scale 2 a 100x60 view gives a 200x120 image.
    QImage image(view->size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(KTPalette::windowBackground());
    // Without the window's own background: the views are seen on the window background.
    view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Straight per-channel alpha blending, rounded to the nearest integer. For example, red 255 at
// alpha 0.5 over 0 gives lround(127.5) = 128. The result is opaque.
QColor over(const QColor& color, const QColor& background)
{
    const double a = color.alphaF();
    auto mix = [a](int top, int bottom) { return int(std::lround(top * a + bottom * (1 - a))); };
    return QColor(mix(color.red(), background.red()), mix(color.green(), background.green()),
                  mix(color.blue(), background.blue()));
}

QColor overBackground(const QColor& color)
{
    return over(color, KTPalette::windowBackground());
}

bool near(QColor actual, QColor expected, int tolerance)
{
    // Alpha is not compared.
    return std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

void enter(QWidget* view)
{
    // The view's centre, mapped to window and global coordinates so the event carries all three
    // positions; it is sent synchronously.
    const QPointF inside(view->width() / 2.0, view->height() / 2.0);
    QEnterEvent event(inside, view->mapTo(view->window(), inside), view->mapToGlobal(inside));
    QCoreApplication::sendEvent(view, &event);
}

void leave(QWidget* view)
{
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(view, &event);
}

void pressAt(QWidget* view, QPoint at)
{
    // The point is mapped into the window's coordinates and sent to its QWindow, so Qt's own hit
    // testing and mouse grab decide which widget receives it.
    QTest::mousePress(view->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, view->mapTo(view->window(), at));
}

void releaseAt(QWidget* view, QPoint at)
{
    QTest::mouseRelease(view->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, view->mapTo(view->window(), at));
}

void clickAt(QWidget* view, QPoint at)
{
    pressAt(view, at);
    releaseAt(view, at);
}

// The returned function captures this, so the ManualScheduler must outlive whatever holds it. Each
// task is due at the current virtual time plus its delay.
std::function<void(std::chrono::milliseconds, QObject*, std::function<void()>)> ManualScheduler::scheduler()
{
    return [this](std::chrono::milliseconds delay, QObject* context, std::function<void()> fn) {
        tasks_.push_back({now_ + delay, context, std::move(fn)});
    };
}

void ManualScheduler::advance(std::chrono::milliseconds by)
{
    // Tasks run one at a time, earliest first. For tasks due at the same time, min_element picks
    // the first queued. Example: with now 0 and tasks due at 100 and 250, advance(200) runs the
    // first one, stops at 250 > 200 and leaves now at 200.
    const auto until = now_ + by;
    for (;;) {
        auto next = std::min_element(tasks_.begin(), tasks_.end(), [](const Task& a, const Task& b) { return a.due < b.due; });
        if (next == tasks_.end() || next->due > until)
            break;
        // The task is moved out and erased before it runs, because it may schedule more tasks and
        // push_back could invalidate the iterator. A new task due within this advance runs in the
        // same call.
        Task task = std::move(*next);
        tasks_.erase(next);
        now_ = task.due;
        // As a timer with a context object: nothing once the context is gone.
        if (task.context)
            task.fn();
    }
    // The clock ends at the target even when no task ran.
    now_ = until;
}

}  // namespace viewkit::test
