#pragma once
// Helpers for the view-kit tests: render a view on the window background and read its pixels;
// deliver pointer input the way the window system does; step the diagnostic row's timers by hand.

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <vector>

namespace viewkit::test {

// The view drawn over the window background at a scale (2: a screen of device pixel ratio 2); a
// window is shown (off screen) first.
QImage render(QWidget* view, qreal scale = 1);
// A colour drawn at its alpha over the window background, as the screen shows it.
QColor over(const QColor& color, const QColor& background);
QColor overBackground(const QColor& color);
// Whether two colours differ by at most tolerance in each of red, green and blue.
bool near(QColor actual, QColor expected, int tolerance = 2);

// A pointer entering the view, as the window system reports it.
void enter(QWidget* view);
void leave(QWidget* view);
// A press and a release at points of the view, sent through its window as the window system does
// (so a release reaches the view only when it accepted the press). The view's window must be shown.
void pressAt(QWidget* view, QPoint at);
void releaseAt(QWidget* view, QPoint at);
void clickAt(QWidget* view, QPoint at);

// A clock for KTDiagnosticRow's scheduler that runs what is due when a test moves it on.
class ManualScheduler {
public:
    std::function<void(std::chrono::milliseconds, QObject*, std::function<void()>)> scheduler();
    void advance(std::chrono::milliseconds by);
    std::size_t pending() const { return tasks_.size(); }

private:
    struct Task {
        std::chrono::milliseconds due;
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    std::chrono::milliseconds now_{0};
    std::vector<Task> tasks_;
};

}  // namespace viewkit::test
