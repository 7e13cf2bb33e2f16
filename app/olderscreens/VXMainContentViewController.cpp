/*
 * Switches which child controller's view fills the content view, cross-fading through an opacity
 * effect animated on each view. switchToViewController uses isPresentingViewController_ to guard a
 * running switch and parks only the latest request with its completion. fade runs one animation
 * and calls back, and those callbacks chain the fade-out, the pause and the fade-in. finishSwitch
 * clears the flag, runs the completion and replays any parked request. Timings are read at each
 * fade, so a change takes effect from the next animation.
 */
#include "VXMainContentViewController.h"

#include "VXScreenLayout.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QTimer>

namespace {

VXMainContentViewController::Timings& sharedTimings()
{
    static VXMainContentViewController::Timings timings;
    return timings;
}

int milliseconds(double seconds)
{
    // Rounds to the nearest millisecond: 0.05 s gives 50 and 0.3 s gives 300.
    return static_cast<int>(seconds * 1000.0 + 0.5);
}

}  // namespace

QWidget* VXMainContentViewController::loadView()
{
    auto* root = new QWidget;
    auto* content = new QWidget(root);
    content->setObjectName(QStringLiteral("contentView"));
    setContentView(content);
    VXScreenLayout::fillHost(root, content);
    return root;
}

VXMainContentViewController::Timings VXMainContentViewController::timings()
{
    return sharedTimings();
}

void VXMainContentViewController::setTimings(Timings timings)
{
    sharedTimings() = timings;
}

double VXMainContentViewController::alphaValue(const QWidget* view)
{
    const auto* effect = view ? qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect()) : nullptr;
    return effect ? effect->opacity() : 1.0;
}

void VXMainContentViewController::setAlphaValue(QWidget* view, double alpha)
{
    if (!view)
        return;
    if (alpha >= 1.0) {
        // Fully opaque needs no effect, and drawing through one costs an off-screen pass.
        view->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(view);
        view->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

void VXMainContentViewController::switchToViewController(const std::shared_ptr<VXBaseViewController>& child,
                                                         Completion completion)
{
    // A request made during a switch overwrites any parked one, so an earlier waiting child and
    // its completion are dropped and never called.
    if (isPresentingViewController_) {
        viewControllerWaitingForPresentation_ = child;
        waitingCompletion_ = std::move(completion);
        return;
    }
    isPresentingViewController_ = true;
    // Empties the parked slot so that finishSwitch does not replay the request now being run.
    viewControllerWaitingForPresentation_.reset();
    // A null child still goes through finishSwitch, so its completion runs and any parked request
    // follows.
    if (!child) {
        finishSwitch(completion);
        return;
    }

    // First child: there is no fade-out or pause, only a fade-in from zero opacity.
    if (!currentViewController_) {
        QWidget* incoming = child->view();
        addToContentView(incoming);
        currentViewController_ = child;
        setAlphaValue(incoming, 0);
        fade(incoming, 1, [this, completion] { finishSwitch(completion); });
        return;
    }

    std::shared_ptr<VXBaseViewController> previous = currentViewController_;
    // The incoming view is made transparent before it is added, so it never shows at full opacity
    // first.
    setAlphaValue(child->view(), 0);
    // The callbacks hold only a weak reference, so if the controller is destroyed mid-switch the
    // chain stops before touching its members.
    const std::weak_ptr<VXMainContentViewController> weak = weakSelf(this);
    fade(previous->view(), 0, [weak, previous, child, completion] {
        QTimer::singleShot(milliseconds(timings().pauseSeconds), child->context(), [weak, previous, child, completion] {
            const auto self = weak.lock();
            if (!self)
                return;
            if (QWidget* old = previous->view()) {
                old->hide();
                old->setParent(nullptr);
            }
            // Cleared here and not set again on this path, so currentViewController() is empty
            // when the completion runs.
            self->currentViewController_.reset();
            QWidget* incoming = child->view();
            self->addToContentView(incoming);
            self->fade(incoming, 1, [weak, completion] {
                if (const auto strong = weak.lock())
                    strong->finishSwitch(completion);
            });
        });
    });
}

void VXMainContentViewController::addToContentView(QWidget* view)
{
    // Without a content view the child is not shown anywhere.
    if (!view || !contentView_)
        return;
    view->setParent(contentView_);
    view->setGeometry(contentView_->rect());
    VXScreenLayout::fillHost(contentView_, view);
    view->show();
}

void VXMainContentViewController::fade(QWidget* view, double to, std::function<void()> done)
{
    if (!view) {
        // With no view, the callback still waits one fade duration, so the switch keeps the same
        // timing.
        QTimer::singleShot(milliseconds(timings().fadeSeconds), context(), std::move(done));
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(view);
        // A new effect starts fully opaque, so the animation's start value matches what is on
        // screen.
        effect->setOpacity(1.0);
        view->setGraphicsEffect(effect);
    }
    // Owned by the switcher's context, not by the effect: the effect goes when the fade-in ends.
    auto* animation = new QPropertyAnimation(effect, "opacity", context());
    animation->setDuration(milliseconds(timings().fadeSeconds));
    animation->setStartValue(effect->opacity());
    animation->setEndValue(to);
    // The QPointer covers a view deleted during the fade, and done still runs so the switch
    // finishes; ending at 1 removes the effect through setAlphaValue.
    QObject::connect(animation, &QPropertyAnimation::finished, context(), [target = QPointer<QWidget>(view), to, done = std::move(done)] {
        if (target)
            setAlphaValue(target, to);
        done();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void VXMainContentViewController::finishSwitch(const Completion& completion)
{
    // The flag is cleared before the completion runs, so a completion that starts another switch
    // is handled at once rather than parked.
    isPresentingViewController_ = false;
    if (completion)
        completion();
    if (viewControllerWaitingForPresentation_) {
        // Copies are taken because the replayed switch resets the parked slot.
        const std::shared_ptr<VXBaseViewController> next = viewControllerWaitingForPresentation_;
        Completion nextCompletion = waitingCompletion_;
        switchToViewController(next, std::move(nextCompletion));
    }
}
