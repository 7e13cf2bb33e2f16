#pragma once
// A controller that shows one child controller's view at a time in its content view and
// cross-fades from one child to the next: the current child fades out (0.3 s), a short pause
// (0.05 s), then the new child fades in (0.3 s). A request made while a switch runs waits; only the
// last such request is kept and runs when the switch ends.
//
// Main thread only.

#include "VXBaseViewController.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class VXMainContentViewController : public VXBaseViewController {
public:
    using Completion = std::function<void()>;

    struct Timings {
        double fadeSeconds = 0.3;
        double pauseSeconds = 0.05;
    };
    // Process-wide; tests shorten them.
    static Timings timings();
    static void setTimings(Timings timings);

    using VXBaseViewController::VXBaseViewController;

    // Shows child, calling completion (may be empty) once it is fully shown. With a child shown,
    // currentViewController() is empty from the end of the fade-out until completion sets it.
    void switchToViewController(const std::shared_ptr<VXBaseViewController>& child, Completion completion);

    bool isAnimating() const { return isAnimating_; }
    void setIsAnimating(bool animating) { isAnimating_ = animating; }
    bool isPresentingViewController() const { return isPresentingViewController_; }
    const std::shared_ptr<VXBaseViewController>& currentViewController() const { return currentViewController_; }
    void setCurrentViewController(std::shared_ptr<VXBaseViewController> controller)
    {
        currentViewController_ = std::move(controller);
    }
    const std::shared_ptr<VXBaseViewController>& viewControllerWaitingForPresentation() const
    {
        return viewControllerWaitingForPresentation_;
    }
    const Completion& waitingCompletion() const { return waitingCompletion_; }
    QWidget* contentView() const { return contentView_; }
    void setContentView(QWidget* view) { contentView_ = view; }

    // The opacity a view is drawn with (1 when none was set).
    static double alphaValue(const QWidget* view);
    static void setAlphaValue(QWidget* view, double alpha);

protected:
    // A host whose whole area is the content view the children are switched in.
    QWidget* loadView() override;

private:
    // Adds the view filling the content view.
    void addToContentView(QWidget* view);
    void fade(QWidget* view, double to, std::function<void()> done);
    void finishSwitch(const Completion& completion);

    bool isAnimating_ = false;
    bool isPresentingViewController_ = false;
    std::shared_ptr<VXBaseViewController> currentViewController_;
    std::shared_ptr<VXBaseViewController> viewControllerWaitingForPresentation_;
    Completion waitingCompletion_;
    QPointer<QWidget> contentView_;
};
